# What both MinGW-w64 toolchain files share; each sets
# CMAKE_SYSTEM_PROCESSOR, HAVLO_MINGW_TRIPLE and, for the 64-bit prefix,
# HAVLO_WINE_SELECT first. Programs link the C and C++ runtimes
# statically, so that none of them needs a MinGW DLL, and test programs run
# under Wine through scripts/wine-run, in the project's own prefix.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${HAVLO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HAVLO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${HAVLO_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${HAVLO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

get_filename_component(HAVLO_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR env ${HAVLO_WINE_SELECT} "${HAVLO_SOURCE_ROOT}/scripts/wine-run")
