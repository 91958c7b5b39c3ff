# Run by `cmake --install` (KepInstall.cmake sets KEP_INSTALLED_LIBDIR): when
# installing as root straight into a folder the loader searches, refreshes
# the loader's cache, so that programs linked against the new libraries find
# them (by SONAME) at once.  Staged installs (DESTDIR), installs by another
# user and other prefixes are left alone: there a program carries its run
# path (README: -Wl,-rpath), and the cache is not ours to change.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
execute_process(COMMAND id -u OUTPUT_VARIABLE _kep_uid OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
find_program(_kep_ldconfig ldconfig PATHS /sbin /usr/sbin NO_DEFAULT_PATH)
if(NOT _kep_uid STREQUAL "0" OR NOT _kep_ldconfig)
  return()
endif()
# The folders the loader searches: ldconfig -v -N -X lists each as "dir: (from ...)".
execute_process(COMMAND ${_kep_ldconfig} -v -N -X OUTPUT_VARIABLE _kep_listing ERROR_QUIET)
file(REAL_PATH "${KEP_INSTALLED_LIBDIR}" _kep_libdir)
string(REPLACE "\n" ";" _kep_lines "${_kep_listing}")
foreach(_kep_line IN LISTS _kep_lines)
  if(_kep_line MATCHES "^(/[^:\t]*):")
    file(REAL_PATH "${CMAKE_MATCH_1}" _kep_searched)
    if(_kep_searched STREQUAL _kep_libdir)
      message(STATUS "Refreshing the loader's cache for ${KEP_INSTALLED_LIBDIR}: ldconfig")
      execute_process(COMMAND ${_kep_ldconfig} RESULT_VARIABLE _kep_result)
      if(NOT _kep_result EQUAL 0)
        message(WARNING "ldconfig failed (${_kep_result}); run it before starting programs that use kepxfm")
      endif()
      return()
    endif()
  endif()
endforeach()
