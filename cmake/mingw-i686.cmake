# Cross-compiles havlo for 32-bit Windows with MinGW-w64 (posix thread
# model); see mingw.cmake.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(HAVLO_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
