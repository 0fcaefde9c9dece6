# The checked product of the Windows trees: every product target NAME has a
# twin NAME_checked, built from the same sources with the same settings but
# with its asserts on (HAVLO_CHECKED defined, NDEBUG undefined whatever the
# build type), linking the checked twins of the product targets it links.
# The programs that ship, and so the release folder, are the NDEBUG
# targets; the test programs link and run the twins.
#
# The twins are made when the top-level directory has been read, so that
# they copy every setting a product target got anywhere in the tree. Test
# code names a product target by its own name and havlo_checked_libraries
# turns it into its twin.

# The product targets of this tree: libraries, the service and havlocat
# (whose tests then run checked client code). The Wine layer is a test bed,
# not a product, and the examples are the application's code.
if(HAVLO_WIN64)
  set(HAVLO_CHECKED_PRODUCT havlo_ctr_drbg havlo_client)
elseif(WIN32 AND NOT HAVLO_FUZZ)
  set(HAVLO_CHECKED_PRODUCT
      havlo_crypto havlo_ctr_drbg havlo_generator havlo_clock havlo_sources havlo_gatherer
      havlo_sample_run_each havlo_service havlo_client havlo_service_control
      havlo_assess havlo_setup havlo havlocat)
else()
  set(HAVLO_CHECKED_PRODUCT)
endif()

# havlo_checked_libraries(OUT lib...)
# OUT is the list with every product target replaced by its checked twin;
# other items (system libraries, test libraries) are kept as they are.
function(havlo_checked_libraries out)
  set(mapped)
  foreach(item IN LISTS ARGN)
    if(item IN_LIST HAVLO_CHECKED_PRODUCT)
      list(APPEND mapped ${item}_checked)
    elseif(item MATCHES "^\\$<LINK_ONLY:([^>]+)>$" AND CMAKE_MATCH_1 IN_LIST HAVLO_CHECKED_PRODUCT)
      list(APPEND mapped "$<LINK_ONLY:${CMAKE_MATCH_1}_checked>")
    else()
      list(APPEND mapped "${item}")
    endif()
  endforeach()
  set(${out} "${mapped}" PARENT_SCOPE)
endfunction()

# havlo_checked_compile(TARGET)
# Compiles TARGET's own sources with asserts on.
function(havlo_checked_compile target)
  target_compile_definitions(${target} PRIVATE HAVLO_CHECKED)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-UNDEBUG>)
endfunction()

# The settings a twin takes over from its original, as the original has
# them once the whole tree is read.
set(HAVLO_CHECKED_COPIED_PROPERTIES
    INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES
    COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS
    COMPILE_OPTIONS INTERFACE_COMPILE_OPTIONS
    LINK_OPTIONS INTERFACE_LINK_OPTIONS LINK_DEPENDS
    OUTPUT_NAME PREFIX SUFFIX IMPORT_PREFIX IMPORT_SUFFIX WIN32_EXECUTABLE)

function(havlo_add_checked_twin target)
  get_target_property(type ${target} TYPE)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  get_target_property(sources ${target} SOURCES)
  set(absolute_sources)
  foreach(source IN LISTS sources)
    if(IS_ABSOLUTE "${source}" OR source MATCHES "^\\$<")
      list(APPEND absolute_sources "${source}")
    elseif(EXISTS ${source_dir}/${source})
      list(APPEND absolute_sources ${source_dir}/${source})
    else()
      list(APPEND absolute_sources ${binary_dir}/${source})
    endif()
  endforeach()

  set(twin ${target}_checked)
  if(type STREQUAL "EXECUTABLE")
    add_executable(${twin} ${absolute_sources})
  elseif(type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$")
    string(REGEX REPLACE "_LIBRARY$" "" kind ${type})
    add_library(${twin} ${kind} ${absolute_sources})
  else()
    message(FATAL_ERROR "${target}: no checked twin for a target of type ${type}")
  endif()

  foreach(property IN LISTS HAVLO_CHECKED_COPIED_PROPERTIES)
    get_target_property(value ${target} ${property})
    if(NOT value STREQUAL "value-NOTFOUND")
      set_property(TARGET ${twin} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY")
    # The original's file name, in a folder of its own.
    get_target_property(name ${target} OUTPUT_NAME)
    if(name STREQUAL "name-NOTFOUND")
      set_property(TARGET ${twin} PROPERTY OUTPUT_NAME ${target})
    endif()
  endif()
  set_target_properties(${twin} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${binary_dir}/checked
                        ARCHIVE_OUTPUT_DIRECTORY ${binary_dir}/checked
                        LIBRARY_OUTPUT_DIRECTORY ${binary_dir}/checked)
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(value ${target} ${property})
    if(NOT value STREQUAL "value-NOTFOUND")
      havlo_checked_libraries(mapped ${value})
      set_property(TARGET ${twin} PROPERTY ${property} "${mapped}")
    endif()
  endforeach()
  # Kept on for whoever links the twin, so that a header's inline code
  # is checked as well.
  target_compile_definitions(${twin} PUBLIC HAVLO_CHECKED)
  target_compile_options(${twin} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-UNDEBUG>)
  # A checked program finds the checked client library beside it.
  get_target_property(links ${twin} LINK_LIBRARIES)
  if(type STREQUAL "EXECUTABLE" AND "havlo_client_checked" IN_LIST links)
    add_custom_command(TARGET ${twin} POST_BUILD
                       COMMAND ${CMAKE_COMMAND} -E copy_if_different
                               $<TARGET_FILE:havlo_client_checked> $<TARGET_FILE_DIR:${twin}>)
  endif()
endfunction()

function(havlo_add_checked_twins)
  foreach(target IN LISTS HAVLO_CHECKED_PRODUCT)
    havlo_add_checked_twin(${target})
  endforeach()
endfunction()

if(HAVLO_CHECKED_PRODUCT)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL havlo_add_checked_twins)
endif()
