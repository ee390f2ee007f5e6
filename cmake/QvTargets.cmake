# Helpers shared by the test, fuzz and benchmark trees.

# qv_gtest(name SOURCES a.cpp... [LIBS ...] [LABELS ...] [TIMEOUT s])
# One ctest entry per test binary, so a fixture that starts a server starts it once per binary.
function(qv_gtest name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS;WRAPPER" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # WRAPPER: a command the test runs under, e.g. one that gives it a PID namespace.
  # The test servers of testsupport are stopped with signals: such tests get a
  # PID namespace of their own unless they bring a wrapper.
  if(NOT A_WRAPPER AND "testsupport" IN_LIST A_LIBS)
    set(A_WRAPPER unshare --pid --fork --mount-proc)
  endif()
  add_test(NAME ${name} COMMAND ${A_WRAPPER} $<TARGET_FILE:${name}>)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}")
endfunction()

# qv_fuzzer(name SOURCES a.cpp... [LIBS ...])
# The corpus lives in fuzz/corpus/<name>/; ctest replays it as a regression.
function(qv_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  add_test(NAME replay_${name} COMMAND ${name} -runs=0 ${corpus})
  set_tests_properties(replay_${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
endfunction()

# qv_benchmark(name SOURCES a.cpp... [LIBS ...])
function(qv_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
endfunction()
