# cmake -DDIST_DIR=DIR -DDEBUG_DIR=DIR -DKEEP_LIST=FILE -P HavloPruneRelease.cmake
# Removes every file of the release folder DIST_DIR that the CMake list in
# KEEP_LIST does not name, and every debug file of DEBUG_DIR whose program is not kept.
cmake_minimum_required(VERSION 3.25)
file(READ ${KEEP_LIST} KEEP)
file(GLOB_RECURSE present LIST_DIRECTORIES false ${DIST_DIR}/* ${DEBUG_DIR}/*)
foreach(file IN LISTS present)
  string(REGEX REPLACE "\\.debug$" "" program ${file})
  string(REPLACE ${DEBUG_DIR}/ ${DIST_DIR}/ program ${program})
  if(NOT program IN_LIST KEEP)
    file(REMOVE ${file})
  endif()
endforeach()
