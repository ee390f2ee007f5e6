# Fails when instance-remover's library needs anything of the stand-in for the
# administration libraries (platform/) that is not one of those libraries'
# own calls, or includes a header of platform/ other than platform/admin.h:
# a real administration library must be able to take the stand-in's place.
#
#   cmake -DQV_ROOT=<tree> -DQV_NM=<nm> -DQV_USER=<lib.a> -DQV_STANDIN=<lib.a>
#         -DQV_CALLS=<call;...> -P QvPlatformCheck.cmake
cmake_minimum_required(VERSION 3.20)
foreach(v QV_ROOT QV_NM QV_USER QV_STANDIN QV_CALLS)
  if(NOT ${v})
    message(FATAL_ERROR "usage: cmake -DQV_ROOT=<tree> -DQV_NM=<nm> -DQV_USER=<lib.a> -DQV_STANDIN=<lib.a> -DQV_CALLS=<calls> -P QvPlatformCheck.cmake")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/QvNmLines.cmake)

set(_errors)
# What the stand-in defines, strong definitions only (inline functions and
# templates are emitted wherever they are used).
set(_standin)
nm_lines(lines ${QV_STANDIN} -g --defined-only)
foreach(line ${lines})
  if(line MATCHES ": *[0-9a-fA-F]+ [TDBR] ([^ ]+)$")
    list(APPEND _standin ${CMAKE_MATCH_1})
  endif()
endforeach()
nm_lines(lines ${QV_USER} -u)
foreach(line ${lines})
  if(line MATCHES "([^:/]+\\.o): +U ([^ ]+)$")
    set(obj ${CMAKE_MATCH_1})
    set(sym ${CMAKE_MATCH_2})
    if(sym IN_LIST _standin AND NOT sym IN_LIST QV_CALLS)
      list(APPEND _errors "${obj} uses ${sym}, which only the stand-in defines")
    endif()
  endif()
endforeach()

file(GLOB _files LIST_DIRECTORIES false RELATIVE ${QV_ROOT} ${QV_ROOT}/remover/*)
list(SORT _files)
foreach(f ${_files})
  file(STRINGS ${QV_ROOT}/${f} incs REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]platform/")
  foreach(inc ${incs})
    string(REGEX MATCH "platform/[^\">]*" inc "${inc}")
    if(NOT inc STREQUAL "platform/admin.h")
      list(APPEND _errors "${f}: #include \"${inc}\": only platform/admin.h declares the libraries' calls")
    endif()
  endforeach()
endforeach()

if(_errors)
  list(LENGTH _errors n)
  string(REPLACE ";" "\n  " text "${_errors}")
  message(FATAL_ERROR "the platform boundary: the remover calls only the administration libraries' own functions\n${n} problem(s):\n  ${text}")
endif()
