# cmake -DSOURCE_DIR=DIR -DTREE=DIR -P HavloBuildX64Client.cmake
# Builds the x64 client library and its import library in the win64 tree
# TREE, configuring it first from its preset when it has never been.
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS ${TREE}/CMakeCache.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} --preset win64 WORKING_DIRECTORY ${SOURCE_DIR}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring the win64 tree failed")
  endif()
endif()
# A nested make of its own, not a share of the calling make's jobs.
set(ENV{MAKEFLAGS} "")
execute_process(COMMAND ${CMAKE_COMMAND} --build ${TREE} --target havlo_client havlo_import_library
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the x64 client library in ${TREE} failed")
endif()
