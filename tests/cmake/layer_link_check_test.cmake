# Runs cmake/QvLayerLinkCheck.cmake on objects compiled from small sources
# and compares its verdicts.
#
#   cmake -DQV_CHECK=<QvLayerLinkCheck.cmake> -DQV_CXX=<compiler> -DQV_NM=<nm> -DQV_WORK=<scratch dir> -P layer_link_check_test.cmake
cmake_minimum_required(VERSION 3.20)

include(${CMAKE_CURRENT_LIST_DIR}/check_verdict.cmake)

# case(name expect exceptions regex low-source high-source): two layers, low
# and high, each one object; `exceptions` is QV_SETUP_UPWARD_CALLS.
function(case name expect exceptions regex low high)
  set(dir ${QV_WORK}/${name})
  file(REMOVE_RECURSE ${dir})
  foreach(layer low high)
    file(WRITE ${dir}/${layer}.cpp "${${layer}}\n")
    execute_process(COMMAND ${QV_CXX} -c -o ${dir}/${layer}.cpp.o ${dir}/${layer}.cpp RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "case ${name}: ${layer}.cpp does not compile: ${err}")
    endif()
  endforeach()
  file(WRITE ${dir}/objects.cmake "set(QV_SETUP_LAYERS low high)
set(QV_SETUP_UPWARD_CALLS ${exceptions})
set(QV_OBJECTS_low ${dir}/low.cpp.o)
set(QV_OBJECTS_high ${dir}/high.cpp.o)
")
  check_verdict(${name} ${expect} "${regex}" ${CMAKE_COMMAND} -DQV_OBJECTS_FILE=${dir}/objects.cmake -DQV_NM=${QV_NM} -P ${QV_CHECK})
endfunction()

set(down_low "int lowPart(int x) { return x + 1; }")
set(down_high "int lowPart(int x);\nint highPart() { return lowPart(1); }")
set(up_low "int highPart();\nint lowPart(int x) { return x + highPart(); }")
set(up_high "int highPart() { return 2; }")

case(downward_call pass "" "" "${down_low}" "${down_high}")
# Declared by hand, with no include: the objects still show the call.
case(upward_call fail ""
  "low.cpp.o \\(setup/low\\) uses highPart\\(\\), defined in high.cpp.o of the higher layer setup/high"
  "${up_low}" "${up_high}")
case(upward_call_allowed pass "low:highPart" "" "${up_low}" "${up_high}")
# An exception for another layer's call does not cover this one.
case(exception_of_another_layer fail "high:highPart" "uses highPart\\(\\)" "${up_low}" "${up_high}")
case(exception_not_taken fail "low:highPart"
  "the allowed upward call low:highPart is not made any more"
  "${down_low}" "${down_high}")
# A C function is matched by its bare name.
case(upward_c_call_allowed pass "low:highC"
  "" "extern \"C\" int highC();\nint lowPart() { return highC(); }" "extern \"C\" int highC() { return 3; }")

