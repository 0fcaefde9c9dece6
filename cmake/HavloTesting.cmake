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
# one lock at the same time. A test holds only the locks of what it uses.
#   havlo_service    the service "havlo" registered in the prefix, its
#                    program in the system directory and its mailslot's
#                    name (a stand-in service takes both)
#   havlo_seed_file  the seed file in the prefix's Windows directory, which
#                    the service reads at its start and saves at its stop
#   havlo_setup_record  the installer's uninstall record in the registry
#   havlo_display    the X display of the dialog tests: one dialog on the
#                    screen at a time, so that a screenshot shows only its own
#   havlo_wine64_service  the service of the 64-bit prefix and its mailslot

# havlo_discover_gtest(TARGET [LOCKS lock... [LOCKED_CASES regex]]
#                      [DISPLAY_CASES regex] [LOCK_COST cost] [FILTER expr]
#                      [PROPERTIES name value...])
# The cases of the GoogleTest program TARGET, listed one by one as CTest
# tests named after the tree, so that CTest schedules each apart. Every
# case has the PROPERTIES and holds the LOCKS (only the cases whose name
# matches LOCKED_CASES, if given); the cases that match DISPLAY_CASES also
# hold havlo_display. A case that holds a lock costs LOCK_COST (10) for
# CTest, which starts the costlier tests first. FILTER (a --gtest_filter
# expression) leaves out the cases that another test runs.
function(havlo_discover_gtest target)
  cmake_parse_arguments(ARG "" "LOCKED_CASES;DISPLAY_CASES;LOCK_COST;FILTER" "LOCKS;PROPERTIES"
                        ${ARGN})
  set(filter)
  if(ARG_FILTER)
    set(filter TEST_FILTER "${ARG_FILTER}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       TEST_PREFIX "${HAVLO_TREE}." TEST_LIST ${target}_TESTS ${filter}
                       PROPERTIES TIMEOUT ${HAVLO_TEST_TIMEOUT} LABELS ${HAVLO_TREE} ${ARG_PROPERTIES})
  if(NOT ARG_LOCKS AND NOT ARG_DISPLAY_CASES)
    return()
  endif()
  # gtest_discover_tests would split a list-valued property into separate
  # arguments: the locks are set on the discovered cases by a file that
  # CTest reads after the discovery, which names them. A case that holds a
  # lock also costs more than one that holds none (COST), so that CTest
  # starts the chains of lock holders, the longest paths of a run, first,
  # also without the timings of an earlier run (a fresh clone).
  if(NOT ARG_LOCKED_CASES)
    set(ARG_LOCKED_CASES ".")
  endif()
  if(NOT ARG_DISPLAY_CASES)
    set(ARG_DISPLAY_CASES "$^")
  endif()
  if(NOT ARG_LOCK_COST)
    set(ARG_LOCK_COST 10)
  endif()
  set(locks_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_locks.cmake)
  file(WRITE ${locks_file}
       "foreach(case IN LISTS ${target}_TESTS)\n"
       "  set(locks)\n"
       "  if(case MATCHES [==[${ARG_LOCKED_CASES}]==])\n"
       "    list(APPEND locks ${ARG_LOCKS})\n"
       "  endif()\n"
       "  if(case MATCHES [==[${ARG_DISPLAY_CASES}]==])\n"
       "    list(APPEND locks havlo_display)\n"
       "  endif()\n"
       "  if(locks)\n"
       "    set_tests_properties(\"\${case}\" PROPERTIES RESOURCE_LOCK \"\${locks}\" COST ${ARG_LOCK_COST})\n"
       "  endif()\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${locks_file})
endfunction()

# havlo_add_gtest(NAME SOURCES src... LIBRARIES lib... [LOCKS lock...
#                 [LOCKED_CASES regex]] [DISPLAY_CASES regex]
#                 [PROPERTIES name value...])
# A GoogleTest program of the checked product whose cases CTest lists one
# by one (havlo_discover_gtest).
function(havlo_add_gtest name)
  cmake_parse_arguments(ARG "" "LOCKED_CASES;DISPLAY_CASES" "SOURCES;LIBRARIES;LOCKS;PROPERTIES" ${ARGN})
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
  set(options)
  foreach(option LOCKED_CASES DISPLAY_CASES)
    if(ARG_${option})
      list(APPEND options ${option} "${ARG_${option}}")
    endif()
  endforeach()
  havlo_discover_gtest(${name} LOCKS ${ARG_LOCKS} ${options} PROPERTIES ${ARG_PROPERTIES})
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
