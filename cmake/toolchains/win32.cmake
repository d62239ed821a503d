# Windows 32-bit (KassimoWin32.dll).
set(KASSIMO_MINGW_TRIPLE i686-w64-mingw32)
set(KASSIMO_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
