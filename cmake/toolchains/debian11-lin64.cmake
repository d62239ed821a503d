# Linux 64-bit (libKassimoLin64.so), built in the Debian 11 root.
set(KASSIMO_DEBIAN11_BITS 64)
include(${CMAKE_CURRENT_LIST_DIR}/debian11.cmake)
