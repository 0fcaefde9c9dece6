# Import libraries in the short import format, which both MinGW's ld and
# Visual Studio's link (also with /SAFESEH, the default of its x86
# projects) take; an import library that ld makes itself holds object
# members without safe exception-handler tables, which /SAFESEH refuses.
find_program(HAVLO_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)

# havlo_import_library(TARGET DEF OUTPUT)
# Makes OUTPUT from the module definition DEF for the tree's processor, as
# the custom target TARGET. DEF names every function under its decorated
# x86 name (NAME@BYTES, what a __stdcall caller refers to) and under its
# plain name; on x86 each is imported by its plain name, which the DLL
# exports. x64 knows no decoration: its library takes the plain names only.
function(havlo_import_library target def output)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    file(READ ${def} text)
    string(REGEX REPLACE "\n[A-Za-z_][A-Za-z0-9_]*@[0-9]+[^\n]*" "" text "${text}")
    get_filename_component(name ${def} NAME_WE)
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${name}.x64.def)
    file(WRITE ${def} "${text}")
    set(machine i386:x86-64)
    set(undecorate)
  else()
    set(machine i386)
    set(undecorate --kill-at)
  endif()
  add_custom_command(OUTPUT ${output}
                     COMMAND ${HAVLO_DLLTOOL} -m ${machine} ${undecorate} -d ${def} -l ${output}
                     DEPENDS ${def} VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
