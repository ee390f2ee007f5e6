#!/usr/bin/env bash
# Times the instance removal's directory walk against rm -rf on identical
# chains of 100,000 nested directories, alternating which goes first.
# usage: remove_deep_vs_rm.sh REMOVE_TREE_BINARY [ROUNDS] [WORKDIR] [LEVELS]
set -euo pipefail
bin=${1:?path to remove-tree}
rounds=${2:-3}
work=${3:-$(mktemp -d /tmp/qvbench-XXXXXX)}
levels=${4:-100000}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

make_chain() { # by descriptor: no path can name the bottom
  python3 - "$1" "$levels" <<'PY'
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY)
for i in range(int(sys.argv[2])):
    os.mkdir("d", dir_fd=fd)
    nxt = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
    os.close(fd)
    fd = nxt
os.close(fd)
PY
}

sec() { awk -v n="$1" 'BEGIN {printf "%.3f", n / 1e9}'; }
ns() { date +%s%N; }
ours=(); theirs=()
for r in $(seq 1 "$rounds"); do
  rm -rf "$work/a" "$work/b"
  mkdir "$work/a" "$work/b"
  make_chain "$work/a"; make_chain "$work/b"
  sync
  if [ $((r % 2)) = 1 ]; then
    t0=$(ns); (ulimit -n 64; "$bin" "$work/a"); t1=$(ns); rm -rf "$work/b"; t2=$(ns)
    ours+=($((t1 - t0))); theirs+=($((t2 - t1)))
  else
    t0=$(ns); rm -rf "$work/b"; t1=$(ns); (ulimit -n 64; "$bin" "$work/a"); t2=$(ns)
    theirs+=($((t1 - t0))); ours+=($((t2 - t1)))
  fi
  [ ! -e "$work/a" ] && [ ! -e "$work/b" ] || { echo "a tree was left behind" >&2; exit 1; }
  echo "round $r: remove-tree $(sec "${ours[-1]}") s, rm -rf $(sec "${theirs[-1]}") s"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "%.0f\n", (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
mo=$(median "${ours[@]}"); mt=$(median "${theirs[@]}")
echo "median over $rounds rounds ($levels levels): remove-tree $(sec "$mo") s, rm -rf $(sec "$mt") s," \
  "ratio $(awk -v a="$mo" -v b="$mt" 'BEGIN {printf "%.3f", a / b}')"
