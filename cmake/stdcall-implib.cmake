# Rebuilds a DLL's import library so that callers compiled with the
# callee-pops convention (whose references carry @N decorations) link to the
# undecorated exports of the module-definition file; with LLVM_DLLTOOL, the
# MSVC import library <name>.lib beside it too (cmake/KepWindows.cmake).
#   cmake -DNM=... -DDLLTOOL=... -DOBJECTS=<static library> -DDEF=<def>
#         -DDLL=<name.dll> -DOUT=<import library>
#         [-DLLVM_DLLTOOL=... -DMACHINE=i386|i386:x86-64] -P stdcall-implib.cmake
execute_process(COMMAND ${NM} --defined-only ${OBJECTS} OUTPUT_VARIABLE _symbols RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "cannot list the symbols of ${OBJECTS}")
endif()
file(STRINGS ${DEF} _lines)
set(_text "LIBRARY ${DLL}\nEXPORTS\n")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^[ \t]+([A-Za-z0-9_]+)[ \t]+(@[0-9]+)")
    set(_name ${CMAKE_MATCH_1})
    set(_ordinal ${CMAKE_MATCH_2})
    if(_symbols MATCHES " T _${_name}(@[0-9]+)\n")
      string(APPEND _text "    ${_name}${CMAKE_MATCH_1} ${_ordinal}\n")
    else()
      message(FATAL_ERROR "${_name} is not defined in ${OBJECTS}")
    endif()
  endif()
endforeach()
get_filename_component(_dir ${OUT} DIRECTORY)
file(WRITE ${_dir}/decorated-exports.def "${_text}")
execute_process(COMMAND ${DLLTOOL} -k -d ${_dir}/decorated-exports.def -l ${OUT} -D ${DLL} RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "dlltool failed for ${DLL}")
endif()
if(LLVM_DLLTOOL)
  string(REGEX REPLACE "\\.dll$" ".lib" _msvc ${DLL})
  execute_process(COMMAND ${LLVM_DLLTOOL} -m ${MACHINE} -k -d ${_dir}/decorated-exports.def
    -l ${_dir}/${_msvc} -D ${DLL} RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "llvm-dlltool failed for ${DLL}")
  endif()
endif()
