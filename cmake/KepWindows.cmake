# Windows builds: the import libraries that callers link against.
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
  set(KEP_LLVM_MACHINE i386:x86-64)
else()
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
