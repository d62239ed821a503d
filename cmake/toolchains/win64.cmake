# Windows 64-bit (KassimoWin64.dll).
set(KASSIMO_MINGW_TRIPLE x86_64-w64-mingw32)
set(KASSIMO_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
