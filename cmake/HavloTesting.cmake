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
# The longest bounded waits of a case (TEST_LONG_MS in tests/support, a
# watchdog's or a killed child's) fit well within it on a loaded machine.
set(HAVLO_TEST_TIMEOUT 300)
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

# What tests of the Windows trees share in a prefix, as CTest resource
# locks: a test holds each that it uses, and CTest runs no two holders of
# one lock at the same time.
#   havlo_service    the service "havlo" registered in the prefix and its
#                    mailslot's name (a stand-in service takes both)
#   havlo_seed_file  the seed file in the prefix's Windows directory, which
#                    the service reads at its start and saves at its stop
#   havlo_display    the X display of the dialog tests
#   havlo_wine64_service  the service of the 64-bit prefix and its mailslot

# havlo_add_gtest(NAME SOURCES src... LIBRARIES lib... [LOCKS lock...
#                 [LOCKED_CASES regex]] [PROPERTIES name value...])
# A GoogleTest program whose cases CTest lists one by one; every case has
# the PROPERTIES, and holds the LOCKS (only the cases whose name matches
# LOCKED_CASES, if given).
function(havlo_add_gtest name)
  cmake_parse_arguments(ARG "" "LOCKED_CASES" "SOURCES;LIBRARIES;LOCKS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Under test, the product's checked build (see HavloChecked.cmake), also
  # for product sources that a test program compiles itself.
  havlo_checked_libraries(libraries ${ARG_LIBRARIES})
  target_link_libraries(${name} PRIVATE ${libraries} ${HAVLO_GTEST_MAIN})
  if(WIN32)
    havlo_checked_compile(${name})
    target_link_libraries(${name} PRIVATE havlo_test_support)
  endif()
  if(HAVLO_SANITIZE)
    target_link_libraries(${name} PRIVATE havlo_sanitizers)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       TEST_PREFIX "${HAVLO_TREE}." TEST_LIST ${name}_TESTS
                       PROPERTIES TIMEOUT ${HAVLO_TEST_TIMEOUT} LABELS ${HAVLO_TREE} ${ARG_PROPERTIES})
  if(ARG_LOCKS)
    # gtest_discover_tests would split a list-valued property into
    # separate arguments: the locks are set on the discovered cases by a
    # file that CTest reads after the discovery, which names them.
    if(NOT ARG_LOCKED_CASES)
      set(ARG_LOCKED_CASES ".")
    endif()
    set(locks_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_locks.cmake)
    file(WRITE ${locks_file}
         "set(locked)\n"
         "foreach(case IN LISTS ${name}_TESTS)\n"
         "  if(case MATCHES [==[${ARG_LOCKED_CASES}]==])\n"
         "    list(APPEND locked \"\${case}\")\n"
         "  endif()\n"
         "endforeach()\n"
         "if(locked)\n"
         "  set_tests_properties(\${locked} PROPERTIES RESOURCE_LOCK \"${ARG_LOCKS}\")\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${locks_file})
  endif()
endfunction()

# havlo_add_no_table_aes_test(TARGET)
# A test that TARGET's file (a library of the generator, or a DLL or
# program that links it) contains the deterministic generator and neither
# defines nor needs the table-based AES of crypto/aes.h.
function(havlo_add_no_table_aes_test target)
  add_test(NAME ${HAVLO_TREE}.NoTableAes.${target}
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/crypto/no_table_aes.sh ${CMAKE_NM}
                   $<TARGET_FILE:${target}>)
  set_tests_properties(${HAVLO_TREE}.NoTableAes.${target} PROPERTIES
                       TIMEOUT ${HAVLO_TEST_TIMEOUT} LABELS ${HAVLO_TREE})
endfunction()
