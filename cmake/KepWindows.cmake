# Windows builds: the DLLs' names and module-definition files, and the import
# libraries that callers link against.
#
# 32-bit DLLs are named <NAME>32.dll (KEPXFM32.dll, KEPIMG32.dll, ...), 64-bit
# ones <NAME>64.dll, with the same exports at the same ordinals; 64-bit names
# carry no decorations, as that platform has one calling convention.
#
# Every DLL exports undecorated names (ImgCreate), in the callee-pops
# convention on 32 bits, while a C caller compiled with the headers refers to
# _ImgCreate@16.  Each DLL therefore gets two import libraries that take the
# decorated references to the undecorated exports:
#   lib<DLL>.dll.a   for GNU linkers (replacing the one the link itself makes,
#                    whose names carry no decorations)
#   <DLL>.lib        for MSVC linkers, in their short import format
# both made from a module-definition file with decorated names, by name (the
# ordinals stay those of the file).  tests/windows links a C program with
# each and runs it.

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KEP_WINDOWS_BITS 64)
  set(KEP_LLVM_MACHINE i386:x86-64)
else()
  set(KEP_WINDOWS_BITS 32)
  set(KEP_LLVM_MACHINE i386)
endif()
find_program(KEP_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
if(NOT KEP_LLVM_DLLTOOL)
  message(FATAL_ERROR "llvm-dlltool is needed for the MSVC import libraries (scripts/install-deps.sh)")
endif()

# kep_windows_import_libraries(target DLLNAME DEF): DEF names every export
# decorated, as the DLL's family module-definition files do.
function(kep_windows_import_libraries target dllname def)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} -k -d ${def} -l $<TARGET_LINKER_FILE:${target}> -D ${dllname}.dll
    COMMAND ${KEP_LLVM_DLLTOOL} -m ${KEP_LLVM_MACHINE} -k -d ${def}
      -l $<TARGET_LINKER_FILE_DIR:${target}>/${dllname}.lib -D ${dllname}.dll
    VERBATIM)
endfunction()

# kep_windows_module_definition(DEF DLLNAME OUT_VARIABLE): the
# module-definition file to link DLLNAME with: DEF itself on 32 bits; on 64
# bits a copy naming DLLNAME, its names without decorations.
function(kep_windows_module_definition def dllname out)
  # The ordinal import libraries are written from it when configuring.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  if(KEP_WINDOWS_BITS EQUAL 32)
    set(${out} ${def} PARENT_SCOPE)
    return()
  endif()
  get_filename_component(_base ${def} NAME_WE)
  set(_copy ${CMAKE_CURRENT_BINARY_DIR}/${_base}64.def)
  file(STRINGS ${def} _lines)
  set(_text "")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^LIBRARY")
      set(_line "LIBRARY ${dllname}")
    endif()
    string(REGEX REPLACE "^([ \t]+[A-Za-z0-9_]+)@[0-9]+" "\\1" _line "${_line}")
    string(APPEND _text "${_line}\n")
  endforeach()
  file(WRITE ${_copy} "${_text}")
  set(${out} ${_copy} PARENT_SCOPE)
endfunction()

# The transformation library's DLL: the names and ordinals of kepxfm.def,
# undecorated, in the callee-pops convention of system libraries on 32 bits.
function(kep_windows_kepxfm def)
  set(_dll KEPXFM${KEP_WINDOWS_BITS})
  kep_windows_module_definition(${def} ${_dll} _def)
  set_target_properties(kepxfm PROPERTIES OUTPUT_NAME ${_dll} PREFIX "" IMPORT_PREFIX "lib"
    LINK_DEPENDS ${_def})
  kep_windows_version_resource(kepxfm "${KEP_DESCRIPTION_kepxfm}")
  target_link_options(kepxfm PRIVATE ${_def} -Wl,--kill-at -Wl,--enable-stdcall-fixup)
  if(KEP_WINDOWS_BITS EQUAL 64)
    kep_windows_import_libraries(kepxfm ${_dll} ${_def})
    return()
  endif()
  # kepxfm.def names its exports undecorated: the decorations come from the
  # compiled code.
  add_dependencies(kepxfm kepxfm_core)
  add_custom_command(TARGET kepxfm POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL}
      -DOBJECTS=$<TARGET_FILE:kepxfm_core> -DDEF=${_def} -DDLL=${_dll}.dll
      -DOUT=$<TARGET_LINKER_FILE:kepxfm> -DLLVM_DLLTOOL=${KEP_LLVM_DLLTOOL} -DMACHINE=${KEP_LLVM_MACHINE}
      -P ${PROJECT_SOURCE_DIR}/cmake/stdcall-implib.cmake
    VERBATIM)
endfunction()

# Every module says the oldest Windows it runs on in its header: Vista (6.0),
# the first with GetTickCount64 and the other calls the modules import.
set(KEP_WINDOWS_MINIMUM 6.0)
add_link_options(-Wl,--major-os-version,6 -Wl,--minor-os-version,0
  -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,0)

set(KEP_DESCRIPTION_kepkrn "Kernel services of the kepxfm imaging family")
set(KEP_DESCRIPTION_kepimg "The kepxfm imaging family's in-memory image store")
set(KEP_DESCRIPTION_kepcnv "The kepxfm imaging family's conversion library")
set(KEP_DESCRIPTION_kepffl "The kepxfm imaging family's file-format library")
set(KEP_DESCRIPTION_kepxfm "Image geometry: orientation, resizing, rotation, distortion, image files")

# kep_windows_version_resource(target DESCRIPTION): a VERSIONINFO resource
# carrying the project's version (cmake/version.rc.in).
enable_language(RC)
function(kep_windows_version_resource target description)
  get_target_property(_type ${target} TYPE)
  get_target_property(_name ${target} OUTPUT_NAME)
  if(NOT _name)
    set(_name ${target})
  endif()
  set(KEP_RC_NAME ${_name})
  set(KEP_RC_DESCRIPTION ${description})
  if(_type STREQUAL "EXECUTABLE")
    set(KEP_RC_FILETYPE VFT_APP)
    set(KEP_RC_FILE ${_name}.exe)
  else()
    set(KEP_RC_FILETYPE VFT_DLL)
    set(KEP_RC_FILE ${_name}.dll)
  endif()
  set(_rc ${CMAKE_BINARY_DIR}/version/${_name}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${_rc} @ONLY)
  target_sources(${target} PRIVATE ${_rc})
endfunction()
