#!/usr/bin/env bash
# Times the instance removal's directory walk against rm -rf on identical
# trees, alternating which goes first: SHAPE wide (the default) is 100,000
# files in 1,000 directories, deep a chain of 100,000 nested directories,
# both removed by the walk with 64 descriptors.
# usage: remove_tree_vs_rm.sh REMOVE_TREE_BINARY [ROUNDS] [WORKDIR] [SHAPE]
set -euo pipefail
bin=${1:?path to remove-tree}
rounds=${2:-5}
work=${3:-$(mktemp -d /tmp/qvbench-XXXXXX)}
shape=${4:-wide}
levels=100000
dirs=1000
files_per_dir=100
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

make_tree() { # 10 top directories holding 99 subdirectories each: 1000 directories
  local t=$1 a b f s
  for a in $(seq -w 0 9); do
    mkdir "$t/d$a"
    for b in $(seq -w 0 $((dirs / 10 - 1))); do
      if [ "$b" = 00 ]; then s="$t/d$a"; else s="$t/d$a/s$b"; mkdir "$s"; fi
      for f in $(seq -w 1 "$files_per_dir"); do : > "$s/f$f"; done
    done
  done
}

make_chain() { # by descriptor, since no path can name the bottom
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

ours_walk() { (ulimit -n 64; "$bin" "$1"); }

sec() { awk -v n="$1" 'BEGIN {printf "%.3f", n / 1e9}'; }
ns() { date +%s%N; }
ours=(); theirs=()
for r in $(seq 1 "$rounds"); do
  rm -rf "$work/a" "$work/b"
  mkdir "$work/a" "$work/b"
  if [ "$shape" = deep ]; then
    make_chain "$work/a"; make_chain "$work/b"
  else
    make_tree "$work/a"; make_tree "$work/b"
    n=$(find "$work/a" -type f | wc -l); d=$(find "$work/a" -mindepth 1 -type d | wc -l)
    [ "$n" = $((dirs * files_per_dir)) ] && [ "$d" = "$dirs" ] || { echo "tree has $n files, $d directories" >&2; exit 1; }
  fi
  sync
  if [ $((r % 2)) = 1 ]; then
    t0=$(ns); ours_walk "$work/a"; t1=$(ns); rm -rf "$work/b"; t2=$(ns)
    ours+=($((t1 - t0))); theirs+=($((t2 - t1)))
  else
    t0=$(ns); rm -rf "$work/b"; t1=$(ns); ours_walk "$work/a"; t2=$(ns)
    theirs+=($((t1 - t0))); ours+=($((t2 - t1)))
  fi
  [ ! -e "$work/a" ] && [ ! -e "$work/b" ] || { echo "a tree was left behind" >&2; exit 1; }
  echo "round $r: remove-tree $(sec "${ours[-1]}") s, rm -rf $(sec "${theirs[-1]}") s"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "%.0f\n", (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
mo=$(median "${ours[@]}"); mt=$(median "${theirs[@]}")
echo "median over $rounds rounds ($shape): remove-tree $(sec "$mo") s, rm -rf $(sec "$mt") s," \
  "ratio $(awk -v a="$mo" -v b="$mt" 'BEGIN {printf "%.3f", a / b}')"
