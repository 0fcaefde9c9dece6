# GoogleTest in both trees, and the sanitizers of the host tree.
#
# Windows tree: GoogleTest is built from Debian's sources with the MinGW
# compiler; test programs run under Wine through the cross-compiling
# emulator (scripts/wine-run), also when CTest lists their cases.
# Host tree: Debian's GoogleTest, and every test program with
# AddressSanitizer and UBSan unless HAVLO_SANITIZE is off.
include(GoogleTest)

# Test names start with the tree, "win.", "win64.", "host." or "fuzz.", so
# that one CTest run over all trees tells them apart.
if(HAVLO_WIN64)
  set(HAVLO_TREE win64)
elseif(WIN32)
  set(HAVLO_TREE win)
elseif(HAVLO_FUZZ)
  set(HAVLO_TREE fuzz)
else()
  set(HAVLO_TREE host)
endif()

# CTest's limit for one test. The Wine runner's own limit is 30 s shorter,
# so that a Windows program that hangs is ended and reported by the runner,
# by name, and CTest's limit is only the backstop for the runner itself.
# The largest service request (4096 bytes) is bound by the generator's
# rate while a client drains (some 4 to 5 bytes a second under Wine, where
# few performance counters carry credit); this leaves it room on a loaded
# machine.
set(HAVLO_TEST_TIMEOUT 1800)
math(EXPR HAVLO_WINE_TIMEOUT "${HAVLO_TEST_TIMEOUT} - 30")

if(WIN32)
  # HAVLO_WINE_SELECT comes from the toolchain file: the win64 tree's
  # programs run in the 64-bit prefix.
  set(CMAKE_CROSSCOMPILING_EMULATOR env HAVLO_WINE_TIMEOUT=${HAVLO_WINE_TIMEOUT}
      ${HAVLO_WINE_SELECT} ${PROJECT_SOURCE_DIR}/scripts/wine-run)
  set(HAVLO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # Debian's sources, not ours: a new warning there must not stop the build.
  set(HAVLO_WARNING_AS_ERROR ${CMAKE_COMPILE_WARNING_AS_ERROR})
  set(CMAKE_COMPILE_WARNING_AS_ERROR OFF)
  add_subdirectory(${HAVLO_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(CMAKE_COMPILE_WARNING_AS_ERROR ${HAVLO_WARNING_AS_ERROR})
  set(HAVLO_GTEST_MAIN GTest::gtest_main)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
  endif()
  set(HAVLO_SANITIZE OFF)
elseif(NOT HAVLO_FUZZ)
  find_package(GTest REQUIRED)
  set(HAVLO_GTEST_MAIN GTest::gtest_main)
  option(HAVLO_SANITIZE "Build the host tests with AddressSanitizer and UBSan" ON)
  add_library(havlo_sanitizers INTERFACE)
  if(HAVLO_SANITIZE)
    set(HAVLO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    # The checked build keeps its asserts, whatever the build type says.
    target_compile_options(havlo_sanitizers INTERFACE ${HAVLO_SANITIZER_FLAGS} -UNDEBUG)
    target_link_options(havlo_sanitizers INTERFACE ${HAVLO_SANITIZER_FLAGS})
  endif()
endif()

# havlo_add_gtest(NAME SOURCES src... LIBRARIES lib... [PROPERTIES name value...])
# A GoogleTest program whose cases CTest lists one by one; PROPERTIES are
# set on every case.
function(havlo_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} ${HAVLO_GTEST_MAIN})
  if(HAVLO_SANITIZE)
    target_link_libraries(${name} PRIVATE havlo_sanitizers)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       TEST_PREFIX "${HAVLO_TREE}."
                       PROPERTIES TIMEOUT ${HAVLO_TEST_TIMEOUT} LABELS ${HAVLO_TREE} ${ARG_PROPERTIES})
endfunction()
