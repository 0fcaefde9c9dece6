# Version resources: every program and DLL that ships says which product and
# build it belongs to. The numbers, the product and the company come from
# havlo_version.h, configured from the project() line; each file keeps its
# own description and names.
#
# havlo_add_version_resource(TARGET DESCRIPTION INTERNAL_NAME) embeds the
# resource into TARGET; the original file name is the target's output name,
# the file type VFT_DLL for a DLL and VFT_APP otherwise.
function(havlo_add_version_resource target description internal_name)
  get_target_property(type ${target} TYPE)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  if(type STREQUAL "SHARED_LIBRARY")
    set(HAVLO_VERSION_FILE_TYPE VFT_DLL)
    set(HAVLO_VERSION_FILE_NAME ${output_name}.dll)
  else()
    set(HAVLO_VERSION_FILE_TYPE VFT_APP)
    set(HAVLO_VERSION_FILE_NAME ${output_name}.exe)
  endif()
  set(HAVLO_VERSION_DESCRIPTION ${description})
  set(HAVLO_VERSION_INTERNAL_NAME ${internal_name})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES
                              OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/generated/havlo_version.h)
endfunction()
