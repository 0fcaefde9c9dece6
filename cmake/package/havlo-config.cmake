# The HAVLO client library for CMake projects. With the installation folder
# (or the release folder) on CMAKE_PREFIX_PATH,
#
#   find_package(havlo CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE havlo::havlo)
#
# links app against havlo.lib when it is built for 32-bit Windows and
# against havlo64.lib for 64-bit Windows, and puts the folder that holds
# havlo.h on its include path: HavloRandomBytes (the service's bytes),
# HavloSeededRandomBytes (a generator in the process that the service
# seeds, for many bytes fast) and HavloResultText. The target names the import library only:
# the DLL is loaded from the system directory of a machine that has HAVLO
# installed, where setup puts it.
cmake_minimum_required(VERSION 3.14)

if(NOT WIN32)
  set(${CMAKE_FIND_PACKAGE_NAME}_FOUND FALSE)
  set(${CMAKE_FIND_PACKAGE_NAME}_NOT_FOUND_MESSAGE "HAVLO's client library is for Windows programs")
  return()
endif()

get_filename_component(_havlo_folder "${CMAKE_CURRENT_LIST_DIR}" ABSOLUTE)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_havlo_import_library "${_havlo_folder}/havlo64.lib")
else()
  set(_havlo_import_library "${_havlo_folder}/havlo.lib")
endif()

foreach(_havlo_file "${_havlo_import_library}" "${_havlo_folder}/havlo.h")
  if(NOT EXISTS "${_havlo_file}")
    set(${CMAKE_FIND_PACKAGE_NAME}_FOUND FALSE)
    set(${CMAKE_FIND_PACKAGE_NAME}_NOT_FOUND_MESSAGE "${_havlo_file} is missing")
    unset(_havlo_file)
    unset(_havlo_folder)
    unset(_havlo_import_library)
    return()
  endif()
endforeach()

if(NOT TARGET havlo::havlo)
  add_library(havlo::havlo UNKNOWN IMPORTED)
  set_target_properties(havlo::havlo PROPERTIES
    IMPORTED_LOCATION "${_havlo_import_library}"
    INTERFACE_INCLUDE_DIRECTORIES "${_havlo_folder}")
endif()

unset(_havlo_file)
unset(_havlo_folder)
unset(_havlo_import_library)
