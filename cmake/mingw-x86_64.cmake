# Cross-compiles the x64 client library, the x64 examples and their tests
# with MinGW-w64 (posix thread model), linked like the 32-bit tree (see
# mingw.cmake). Its test programs run under Wine in the project's 64-bit
# prefix (build/wine64).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HAVLO_MINGW_TRIPLE x86_64-w64-mingw32)
set(HAVLO_WINE_SELECT HAVLO_WINE64=1)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
