# check_verdict(name expect regex command...): runs one check command and
# compares its verdict with `expect`: pass, or fail with an output matching
# `regex`. The output is matched on one line, since cmake wraps its messages
# at the terminal's width. A wrong verdict is an error, so the calling script
# ends failing after its other cases ran.
function(check_verdict name expect regex)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${out}")
  set(bad "")
  if(expect STREQUAL "pass" AND NOT rc EQUAL 0)
    set(bad "expected the check to pass")
  elseif(expect STREQUAL "fail" AND rc EQUAL 0)
    set(bad "expected the check to fail")
  elseif(expect STREQUAL "fail" AND NOT flat MATCHES "${regex}")
    set(bad "output does not match '${regex}'")
  endif()
  if(bad)
    message(SEND_ERROR "case ${name}: ${bad}; the check said:\n${out}")
  else()
    message(STATUS "case ${name}: ${expect}")
  endif()
endfunction()
