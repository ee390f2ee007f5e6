# Runs cmake/QvLayerCheck.cmake on small trees and compares its verdicts.
#
#   cmake -DQV_CHECK=<QvLayerCheck.cmake> -DQV_LAYERS=<QvLayers.cmake> -DQV_WORK=<scratch dir> -P layer_check_test.cmake
cmake_minimum_required(VERSION 3.20)

include(${CMAKE_CURRENT_LIST_DIR}/check_verdict.cmake)

# case(name expect table regex file=text...): writes the files below a fresh
# tree, checks it with the layer table `table` ("real" for the project's own),
# and expects `pass` or `fail`; a failure's output must match `regex`.
function(case name expect table regex)
  set(root ${QV_WORK}/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/setup)
  foreach(entry ${ARGN})
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} path)
    math(EXPR eq "${eq} + 1")
    string(SUBSTRING "${entry}" ${eq} -1 text)
    string(REPLACE "|" "\n" text "${text}")
    file(WRITE ${root}/${path} "${text}\n")
  endforeach()
  if(table STREQUAL "real")
    set(layers ${QV_LAYERS})
  else()
    set(layers ${root}/layers.cmake)
    file(WRITE ${layers} "${table}\n")
  endif()
  check_verdict(${name} ${expect} "${regex}" ${CMAKE_COMMAND} -DQV_ROOT=${root} -DQV_LAYERS_FILE=${layers} -P ${QV_CHECK})
endfunction()

set(two "set(QV_SETUP_LAYERS low high)|set(QV_SETUP_FORWARDS setup/low/Old.h)")
string(REPLACE "|" "\n" two "${two}")

case(downward_and_sideways pass "${two}" ""
  "setup/low/A.h=#pragma once"
  "setup/low/B.cpp=#include \"setup/low/A.h\""
  "setup/high/C.cpp=#include \"setup/high/D.h\"|#include \"setup/low/A.h\"|#include <string>"
  "setup/high/D.h=#pragma once")

case(upward_from_source fail "${two}"
  "setup/low/B.cpp: #include \"setup/high/D.h\": setup/low may not use the higher layer setup/high"
  "setup/low/B.cpp=#include \"setup/low/A.h\"|#include \"setup/high/D.h\""
  "setup/low/A.h=#pragma once"
  "setup/high/D.h=#pragma once")

# Angle brackets and blanks after the hash count as well; the rule is named.
case(upward_from_header fail "${two}"
  "layers below it: low < high.*setup/low/A.h: #include \"setup/high/D.h\": setup/low may not use the higher layer setup/high"
  "setup/low/A.h=#ifndef A|#  include <setup/high/D.h>|#endif"
  "setup/high/D.h=#pragma once")

# Each offending include is named, not only the first.
case(every_upward_include fail "${two}"
  "2 problem.*setup/low/A.cpp: #include \"setup/high/D.h\".*setup/low/B.cpp: #include \"setup/high/E.h\""
  "setup/low/A.cpp=#include \"setup/high/D.h\""
  "setup/low/B.cpp=#include \"setup/high/E.h\"")

# A forwarding header may point anywhere, but nothing in setup/ includes one.
case(forwarding_header_kept pass "${two}" ""
  "setup/low/Old.h=// Now setup/high/D.h.|#include \"setup/high/D.h\""
  "setup/high/D.h=#pragma once")
case(forwarding_header_used fail "${two}"
  "setup/high/C.cpp: #include \"setup/low/Old.h\": that header only forwards"
  "setup/low/Old.h=#include \"setup/high/D.h\""
  "setup/high/C.cpp=#include \"setup/low/Old.h\""
  "setup/high/D.h=#pragma once")

case(folder_not_in_table fail "${two}"
  "setup/extra is not in the layer table"
  "setup/extra/X.cpp=int x;")

# The project's own table: the directory layer may not reach the topology.
case(real_table_ldap_to_topology fail real
  "setup/ldap/Ldap.cpp: #include \"setup/topology/UserDirectoryLookup.h\": setup/ldap may not use the higher layer setup/topology"
  "setup/ldap/Ldap.cpp=#include \"setup/topology/UserDirectoryLookup.h\"")
case(real_table_text_to_base pass real ""
  "setup/text/NVPair.cpp=#include \"setup/base/Gmtime.h\"")

