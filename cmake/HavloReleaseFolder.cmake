# The release folder, build/dist, as the Windows tree's target "dist"
# (built by default): exactly what setup takes from the folder it starts
# in, and havlocat beside it (setup does not copy it). The programs go in
# stripped, taken from their own targets whatever those were compiled
# with; their debug information goes to build/dist-debug, one file per
# program, which the program names in its debug link for a debugger. The
# x64 client library comes from the win64 tree, which this target builds
# (its DLL under x64/, its import library as havlo64.lib); the CMake
# package files let find_package(havlo CONFIG) use the folder as it is.
include(CMakePackageConfigHelpers)

set(HAVLO_DIST_DIR ${PROJECT_BINARY_DIR}/../dist)
set(HAVLO_DIST_DEBUG_DIR ${PROJECT_BINARY_DIR}/../dist-debug)
get_filename_component(HAVLO_DIST_DIR ${HAVLO_DIST_DIR} ABSOLUTE)
get_filename_component(HAVLO_DIST_DEBUG_DIR ${HAVLO_DIST_DEBUG_DIR} ABSOLUTE)
set(HAVLO_X64_TREE ${PROJECT_BINARY_DIR}/../win64 CACHE PATH
    "The win64 tree, which builds the x64 client library of the release folder")
get_filename_component(x64_tree ${HAVLO_X64_TREE} ABSOLUTE)

find_program(HAVLO_I686_OBJCOPY i686-w64-mingw32-objcopy REQUIRED)
find_program(HAVLO_X86_64_OBJCOPY x86_64-w64-mingw32-objcopy REQUIRED)

set(dist_files)

# dist_strip(OBJCOPY BUILT_FILE DIST_NAME DEPENDENCY...)
function(dist_strip objcopy built name)
  set(shipped ${HAVLO_DIST_DIR}/${name})
  set(debug ${HAVLO_DIST_DEBUG_DIR}/${name}.debug)
  add_custom_command(OUTPUT ${shipped} ${debug}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${HAVLO_DIST_DIR}/x64
                             ${HAVLO_DIST_DEBUG_DIR}/x64
                     COMMAND ${objcopy} --only-keep-debug ${built} ${debug}
                     COMMAND ${objcopy} --strip-all --add-gnu-debuglink=${debug} ${built} ${shipped}
                     DEPENDS ${built} ${ARGN}
                     COMMENT "Release folder: ${name}" VERBATIM)
  set(dist_files ${dist_files} ${shipped} PARENT_SCOPE)
endfunction()

# dist_copy(SOURCE DIST_NAME DEPENDENCY...)
function(dist_copy source name)
  set(shipped ${HAVLO_DIST_DIR}/${name})
  add_custom_command(OUTPUT ${shipped}
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${shipped}
                     DEPENDS ${source} ${ARGN}
                     COMMENT "Release folder: ${name}" VERBATIM)
  set(dist_files ${dist_files} ${shipped} PARENT_SCOPE)
endfunction()

dist_strip(${HAVLO_I686_OBJCOPY} $<TARGET_FILE:setup> setup.exe setup)
dist_strip(${HAVLO_I686_OBJCOPY} $<TARGET_FILE:havlo> havlo.exe havlo)
dist_strip(${HAVLO_I686_OBJCOPY} $<TARGET_FILE:havlo_client> havlo.dll havlo_client)
dist_strip(${HAVLO_I686_OBJCOPY} $<TARGET_FILE:havlocat> havlocat.exe havlocat)

# The win64 tree's client library, built there each time (its own rules
# decide whether anything is stale).
set(x64_dll ${x64_tree}/client/havlo.dll)
set(x64_lib ${x64_tree}/client/havlo.lib)
add_custom_target(havlo_x64_client
                  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DTREE=${x64_tree}
                          -P ${PROJECT_SOURCE_DIR}/cmake/HavloBuildX64Client.cmake
                  BYPRODUCTS ${x64_dll} ${x64_lib}
                  COMMENT "The x64 client library (${x64_tree})" VERBATIM)
dist_strip(${HAVLO_X86_64_OBJCOPY} ${x64_dll} x64/havlo.dll havlo_x64_client)
dist_copy(${x64_lib} havlo64.lib havlo_x64_client)

dist_copy(${HAVLO_IMPORT_LIBRARY} havlo.lib havlo_import_library)
dist_copy(${PROJECT_SOURCE_DIR}/client/havlo.h havlo.h)
dist_copy(${PROJECT_SOURCE_DIR}/setup/license.txt license.txt)
dist_copy(${PROJECT_SOURCE_DIR}/setup/README README)
dist_copy(${PROJECT_SOURCE_DIR}/cmake/package/havlo-config.cmake havlo-config.cmake)
# One package serves x86 and x64 consumers alike, so its version file
# checks no pointer size.
set(version_file ${CMAKE_CURRENT_BINARY_DIR}/havlo-config-version.cmake)
write_basic_package_version_file(${version_file} VERSION ${PROJECT_VERSION}
                                 COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
dist_copy(${version_file} havlo-config-version.cmake)

# Anything else in the folders (a file an earlier layout put there) goes,
# so that the folder holds exactly what the rules above make.
set(keep_list ${CMAKE_CURRENT_BINARY_DIR}/dist_files.txt)
file(WRITE ${keep_list} "${dist_files}")
add_custom_target(dist ALL
                  COMMAND ${CMAKE_COMMAND} -DDIST_DIR=${HAVLO_DIST_DIR}
                          -DDEBUG_DIR=${HAVLO_DIST_DEBUG_DIR} -DKEEP_LIST=${keep_list}
                          -P ${PROJECT_SOURCE_DIR}/cmake/HavloPruneRelease.cmake
                  DEPENDS ${dist_files}
                  COMMENT "Release folder: ${HAVLO_DIST_DIR}" VERBATIM)
