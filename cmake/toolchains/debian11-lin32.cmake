# Linux 32-bit (libKassimoLin32.so), built in the Debian 11 root.
include(${CMAKE_CURRENT_LIST_DIR}/lin32.cmake)
set(KASSIMO_DEBIAN11_BITS 32)
include(${CMAKE_CURRENT_LIST_DIR}/debian11.cmake)
