# nm_lines(<out> <files> <nm option>...): the lines that ${QV_NM} -A prints
# for `files` (an archive or a list of objects), one list item each, as
# "<file>[:<object>]: [<address>] <type> <symbol>"; llvm-nm puts a blank
# after the colon, nm does not. Fails the run when nm fails.
function(nm_lines out files)
  execute_process(COMMAND ${QV_NM} -A ${ARGN} ${files} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${QV_NM} ${ARGN} ${files} failed: ${err}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()
