#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the plain build, the
# AddressSanitizer+UndefinedBehaviorSanitizer build (which also replays the fuzz
# corpora), and the ThreadSanitizer build of the concurrent tests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
tools/bootstrap.sh
jobs=$(nproc)

run_suite() { # build-dir ctest-args... ; cmake args come from $cfg
  local dir=$1; shift
  cmake -S . -B "$dir" "${cfg[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs" ${target:+--target "$target"}
  (cd "$dir" && ctest --output-on-failure -j"$jobs" "$@")
}

echo "== plain build"
cfg=(-DCMAKE_BUILD_TYPE=RelWithDebInfo); target=
run_suite build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build (with fuzz corpus replay)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cfg=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
     -DQV_SANITIZE=address -DQV_FUZZ=ON -DQV_BENCH=OFF); target=
# tests labelled "heavy" (large real-server workloads) run in the plain build only
run_suite build-asan -LE heavy

echo "== ThreadSanitizer build of the concurrent tests"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
cfg=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
     -DQV_SANITIZE=thread -DQV_BENCH=OFF); target=tsan-tests
run_suite build-tsan -L tsan
echo "== all suites passed"
