# Shared part of the Windows toolchains: Debian's MinGW-w64 in its POSIX-thread
# flavour (std::thread, std::mutex), with the C++ runtime linked statically so
# every DLL and test program stands alone. KASSIMO_MINGW_TRIPLE is set by the
# including file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${KASSIMO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KASSIMO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KASSIMO_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KASSIMO_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KASSIMO_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endforeach()

# Only the MinGW sysroot: glibc's headers and libraries must never be seen.
set(CMAKE_FIND_ROOT_PATH /usr/${KASSIMO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine, in a prefix of the matching width.
get_filename_component(KASSIMO_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run.sh ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KASSIMO_WINE_RUN} ${KASSIMO_WINE_ARCH})
