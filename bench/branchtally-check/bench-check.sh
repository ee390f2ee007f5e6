#!/usr/bin/env bash
# Times branchtally-check against ldapsearch reading the same subtree's
# objectClass values with paged results, side by side in one run, and gives
# the tool's peak memory for several numbers of counters.
#
#   bench/branchtally-check/bench-check.sh BUILD_DIR [ENTRIES [COUNTERS [ROUNDS]]]
#
# Defaults: 1000000 entries below 1000 counters, 3 rounds. Then the memory
# series: 200000 entries below 100, 1000, 10000 and 100000 counters.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: bench-check.sh BUILD_DIR [ENTRIES [COUNTERS [ROUNDS]]]}" && pwd)
entries=${2:-1000000}
counters=${3:-1000}
rounds=${4:-3}
tool=$build/branchtally-check/branchtally-check
sandbox=$top/tests/support/slapd/slapd-sandbox.sh
schema=$top/tests/branchtally-check/slapd/branchtally-check-test.schema
admin=cn=admin,o=t
pw=bench-secret
settings=(counterAttribute=qvCheckCount counterObjectClass=qvCheckBranch requiredObjectClass=qvChecked)
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }
work=$(mktemp -d)
dir=
cleanup() { [ -n "$dir" ] && "$sandbox" stop "$dir" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT

start_server() { # entries counters -> sets url and dir
  dir=$work/srv-$1-$2
  awk -v entries="$1" -v counters="$2" -f "$here/make-tree.awk" >"$work/tree.ldif"
  url=$("$sandbox" start "$dir" --suffix o=t --rootdn "$admin" --rootpw "$pw" --schema "$schema" \
        --db-line "maxsize 8589934592" --db-line "index objectClass eq" --ldif "$work/tree.ldif")
  rm -f "$work/tree.ldif"
}
stop_server() { "$sandbox" stop "$dir" >/dev/null; rm -rf "$dir"; dir=; }

# "seconds peak-KiB" of one command, output to /dev/null
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || true
  tail -1 "$work/time"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "loading $entries entries below $counters counters"
t0=$(date +%s.%N)
start_server "$entries" "$counters"
echo "loaded in $(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}') s"
check=("$tool" -H "$url" -D "$admin" -w "$pw" -b o=t "${settings[@]}")
search=(ldapsearch -x -LLL -H "$url" -D "$admin" -w "$pw" -b o=t -E pr=1000/noprompt "(objectClass=*)" objectClass)
# warm the server's cache once
"${search[@]}" >/dev/null
: >"$work/tool.t"; : >"$work/search.t"
for r in $(seq 1 "$rounds"); do
  a=$(measure "${check[@]}"); b=$(measure "${search[@]}")
  echo "round $r: branchtally-check ${a% *} s (peak ${a#* } KiB), ldapsearch ${b% *} s (peak ${b#* } KiB)"
  echo "${a% *}" >>"$work/tool.t"; echo "${b% *}" >>"$work/search.t"
done
tm=$(median <"$work/tool.t"); sm=$(median <"$work/search.t")
echo "median: branchtally-check $tm s, ldapsearch $sm s, ratio $(awk -v a="$tm" -v b="$sm" 'BEGIN {printf "%.3f", a / b}')"
echo "check found: $("${check[@]}" | tail -1)"
stop_server

echo "peak memory of branchtally-check against the number of counters (200000 entries):"
for c in 100 1000 10000 100000; do
  start_server 200000 "$c"
  m=$(measure "$tool" -H "$url" -D "$admin" -w "$pw" -b o=t "${settings[@]}")
  echo "  $c counters: ${m#* } KiB peak, ${m% *} s"
  stop_server
done
