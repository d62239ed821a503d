# Turns a data file into a C++ source that holds its bytes.
#
# As a module: kassimo_embed_file(TARGET FILE SYMBOL) adds to TARGET a generated
# source defining
#   extern const unsigned char SYMBOL[];      // the bytes and a trailing 0
#   extern const std::size_t SYMBOL_size;     // the number of bytes, without the 0
# rebuilt whenever the file changes.
# As a script (cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=... -P EmbedFile.cmake) it
# writes that source; CMake itself does the work, so cross builds need no host tool.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  file(SIZE "${INPUT}" size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Sixteen bytes a line (CMake's expressions have no counted repeats).
  string(REPEAT "0x..," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n  " bytes "${bytes}")
  file(WRITE "${OUTPUT}.tmp"
    "// Generated from ${INPUT}; do not edit.\n"
    "#include <cstddef>\n\n"
    "extern const unsigned char ${SYMBOL}[];\n"
    "extern const std::size_t ${SYMBOL}_size;\n\n"
    "const unsigned char ${SYMBOL}[] = {\n  ${bytes}0x00\n};\n"
    "const std::size_t ${SYMBOL}_size = ${size};\n")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

set(KASSIMO_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(kassimo_embed_file target input symbol)
  get_filename_component(input "${input}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(output "${CMAKE_CURRENT_BINARY_DIR}/generated/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P "${KASSIMO_EMBED_SCRIPT}"
    DEPENDS "${input}" "${KASSIMO_EMBED_SCRIPT}"
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
