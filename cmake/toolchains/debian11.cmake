# Shared part of the Linux deliverables' toolchains: Debian 11's GCC 10, binutils and glibc 2.31,
# run inside the root that scripts/debian11.sh makes, so that the libraries need nothing newer
# than the systems of that age have. CMake, Ninja and the tests run on the machine itself.
set(KASSIMO_DEBIAN11_TOOLS ${CMAKE_CURRENT_LIST_DIR}/debian11)
set(CMAKE_C_COMPILER ${KASSIMO_DEBIAN11_TOOLS}/gcc)
set(CMAKE_CXX_COMPILER ${KASSIMO_DEBIAN11_TOOLS}/g++)
foreach(tool AR RANLIB OBJCOPY STRIP READELF NM)
  string(TOLOWER ${tool} name)
  set(CMAKE_${tool} ${KASSIMO_DEBIAN11_TOOLS}/${name} CACHE FILEPATH "")
endforeach()
# glibc 2.29 and 2.30 gave some functions new versions; every object is compiled to use the
# older ones (see the header).
set(KASSIMO_GLIBC_PINS ${CMAKE_CURRENT_LIST_DIR}/../glibc_symbol_versions.h)
foreach(lang C CXX)
  if(NOT CMAKE_${lang}_FLAGS_INIT MATCHES "glibc_symbol_versions") # this file is read more than once
    set(CMAKE_${lang}_FLAGS_INIT "${CMAKE_${lang}_FLAGS_INIT} -include ${KASSIMO_GLIBC_PINS}")
  endif()
endforeach()
# The static tinyxml2 and Boost.Filesystem that the set-up builds in the root.
set(KASSIMO_LINUX_DEPS debian11-lin${KASSIMO_DEBIAN11_BITS})
