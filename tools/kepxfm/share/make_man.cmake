# Writes the manual page from its template, with the exit statuses as the
# built tool prints them, so that the page and `kepxfm help exit-codes`
# cannot disagree.  -DTOOL= -DIN= -DOUT= -DVERSION=
execute_process(COMMAND ${TOOL} help exit-codes OUTPUT_VARIABLE _codes RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "kepxfm help exit-codes failed: ${_result}")
endif()
string(REGEX REPLACE "\n$" "" _codes "${_codes}")
# Hyphens as minus signs and backslashes escaped, as troff wants them.
string(REPLACE "\\" "\\\\" _codes "${_codes}")
string(REPLACE "-" "\\-" _codes "${_codes}")
set(KEPXFM_EXIT_STATUSES "${_codes}")
set(KEPXFM_VERSION "${VERSION}")
configure_file(${IN} ${OUT} @ONLY)
