# tinyxml2, Boost (Filesystem, System, Locale's UTF conversions), Nuklear, X11.
add_library(kassimo_deps INTERFACE)
add_library(kassimo_gui_deps INTERFACE)

if(NOT KASSIMO_CACHE)
  set(KASSIMO_CACHE "$ENV{HOME}/.cache/kassimo-deps")
endif()
target_include_directories(kassimo_gui_deps SYSTEM INTERFACE ${KASSIMO_CACHE}/include)

if(WIN32)
  if(KASSIMO_BITS EQUAL 64)
    set(KASSIMO_MINGW_PREFIX ${KASSIMO_CACHE}/mingw64)
  else()
    set(KASSIMO_MINGW_PREFIX ${KASSIMO_CACHE}/mingw32)
  endif()
  target_include_directories(kassimo_deps SYSTEM INTERFACE ${KASSIMO_MINGW_PREFIX}/include)
  target_compile_definitions(kassimo_deps INTERFACE BOOST_FILESYSTEM_STATIC_LINK=1 BOOST_ALL_NO_LIB UNICODE _UNICODE)
  target_link_libraries(kassimo_deps INTERFACE
    ${KASSIMO_MINGW_PREFIX}/lib/libtinyxml2.a ${KASSIMO_MINGW_PREFIX}/lib/libboost_filesystem.a advapi32)
  target_link_libraries(kassimo_gui_deps INTERFACE user32 gdi32 msimg32)
  set(KASSIMO_GTEST_LIBS ${KASSIMO_MINGW_PREFIX}/lib/libgmock.a ${KASSIMO_MINGW_PREFIX}/lib/libgtest.a)
  set(KASSIMO_GTEST_MAIN ${KASSIMO_MINGW_PREFIX}/lib/libgtest_main.a)
else()
  # tinyxml2 and Boost.Filesystem as the set-up builds them: static archives of position-
  # independent code, so that the shared object needs no particular release of either.
  # Boost.System is header-only.
  # The toolchain of the Debian 11 root names its own (KASSIMO_LINUX_DEPS).
  if(NOT KASSIMO_LINUX_DEPS)
    set(KASSIMO_LINUX_DEPS lin${KASSIMO_BITS})
  endif()
  set(KASSIMO_LINUX_PREFIX ${KASSIMO_CACHE}/${KASSIMO_LINUX_DEPS})
  set(TINYXML2_LIB ${KASSIMO_LINUX_PREFIX}/lib/libtinyxml2.a)
  set(BOOST_FS_LIB ${KASSIMO_LINUX_PREFIX}/lib/libboost_filesystem.a)
  if(NOT EXISTS ${TINYXML2_LIB} OR NOT EXISTS ${BOOST_FS_LIB})
    message(FATAL_ERROR "${KASSIMO_LINUX_PREFIX} lacks the static tinyxml2 and Boost.Filesystem: run scripts/setup.sh")
  endif()
  find_package(Threads REQUIRED)
  target_include_directories(kassimo_deps SYSTEM BEFORE INTERFACE ${KASSIMO_LINUX_PREFIX}/include)
  target_compile_definitions(kassimo_deps INTERFACE BOOST_FILESYSTEM_STATIC_LINK=1)
  target_link_libraries(kassimo_deps INTERFACE ${TINYXML2_LIB} ${BOOST_FS_LIB} Threads::Threads)
  find_package(X11 REQUIRED)
  # dlopen and dladdr: part of the C library from glibc 2.34, of libdl before.
  target_link_libraries(kassimo_gui_deps INTERFACE X11::X11 X11::Xrandr X11::Xi X11::xcb ${CMAKE_DL_LIBS})
  find_library(GTEST_LIB gtest)
  find_library(GMOCK_LIB gmock)
  find_library(GTEST_MAIN_LIB gtest_main)
  set(KASSIMO_GTEST_LIBS ${GMOCK_LIB} ${GTEST_LIB} Threads::Threads)
  set(KASSIMO_GTEST_MAIN ${GTEST_MAIN_LIB})
endif()
