#!/usr/bin/env bash
# Start time of slapd counting ENTRIES entries below nested counters, through
# the SLAPI plug-in and through the overlay: the first start (no journal yet:
# every counter recounted), a clean start after a clean stop, a start after
# SIGKILL under load (the journal's repair), and branchtally-check on the
# same database, side by side in one run. Runs in a PID namespace of its own.
#
#   bench/plugins/branchtally/kill-start.sh BUILD_DIR [ENTRIES [ROUNDS]]
#
# Defaults: 1000000 entries (10 units of 10 teams), 3 rounds of each start.
set -euo pipefail
if [ -z "${QV_KILL_START_NS:-}" ]; then
  QV_KILL_START_NS=1 exec unshare --pid --fork --mount-proc --kill-child "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
build=$(cd "${1:?usage: kill-start.sh BUILD_DIR [ENTRIES [ROUNDS]]}" && pwd)
entries=${2:-1000000}
rounds=${3:-3}
plugin=$build/plugins/branchtally/branchtally.so
overlay=$build/plugins/branchtally/overlay/branchtally-overlay.so
check=$build/branchtally-check/branchtally-check
sandbox=$top/tests/support/slapd/slapd-sandbox.sh
schema=$top/tests/plugins/branchtally/slapd/branchtally-test.schema
admin=cn=admin,o=tally
pw=bench-secret
args=(counterAttribute=qvTallyCount counterObjectClass=qvTallyBranch requiredObjectClass=qvTallied)
for f in "$plugin" "$overlay" "$check"; do [ -e "$f" ] || { echo "no $f: build first" >&2; exit 1; }; done
work=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN {printf "%.2f", b - a}'; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# config DIR EXTRA... : the sandbox's config for o=tally with our lines
config() {
  local dir=$1; shift
  "$sandbox" config "$dir" --suffix o=tally --rootdn "$admin" --rootpw "$pw" --schema "$schema" \
    --db-line "maxsize 17179869184" --db-line "index objectClass eq" "$@" >/dev/null
}

# serve CONF URL: starts slapd, waits for its first answer; the seconds in $took
took=
serve() {
  local conf=$1 url=$2 t0
  t0=$(now)
  /usr/sbin/slapd -d 0 -f "$conf" -h "$url" >>"$work/slapd.log" 2>&1 &
  pid=$!
  until ldapsearch -x -H "$url" -b "" -s base namingContexts >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || { echo "slapd exited at start" >&2; tail -5 "$work/slapd.log" >&2; exit 1; }
    sleep 0.02
  done
  took=$(since "$t0")
}
stop() { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=; }
killed() { kill -9 "$pid"; wait "$pid" 2>/dev/null || true; pid=; }

# Counted adds below the teams from 4 clients until killed.
loaders=()
load() {
  local url=$1 tag=$2 c
  loaders=()
  for c in 1 2 3 4; do
    awk -v tag="$tag$c" 'BEGIN { for (i = 0; i < 100000; i++)
      printf "dn: cn=%s-%d,ou=t%d,ou=u%d,ou=region,o=tally\nobjectClass: person\nobjectClass: qvTallied\ncn: x\nsn: x\n\n",
             tag, i, i % 10, (i / 10) % 10 }' |
      ldapadd -x -c -H "$url" -D "$admin" -w "$pw" >/dev/null 2>&1 &
    loaders+=($!)
  done
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "loading $entries counted entries below 111 nested counters with slapadd"
awk -v entries="$entries" -f "$here/make-kill-tree.awk" >"$work/tree.ldif"
t0=$(now)
config "$work/plugin" --global-line "pluginlog $work/plugin.log" \
  --db-line "plugin postoperation $plugin QVSubtreeEntryCounterPostOp_Init ${args[*]}" --ldif "$work/tree.ldif"
echo "loaded in $(since "$t0") s"
rm -f "$work/tree.ldif"
db=$work/plugin/db1
config "$work/overlay" --global-line "moduleload $overlay" --db-line "overlay branchtally" \
  --db-line "branchtally-counter-attribute qvTallyCount" --db-line "branchtally-counter-class qvTallyBranch" \
  --db-line "branchtally-counted-class qvTallied"
sed -i "s|^directory .*|directory $db|" "$work/overlay/slapd.conf"

for kind in plugin overlay; do
  conf=$work/$kind/slapd.conf
  url=$(cat "$work/$kind/listen")
  rm -f "$db"/branchtally-*.journal  # each kind starts with no journal of its own
  echo "== $kind"
  serve "$conf" "$url"
  echo "first start (no journal: every counter recounted): $took s"
  stop
  : >"$work/clean.t"; : >"$work/kill.t"
  for r in $(seq 1 "$rounds"); do
    serve "$conf" "$url"; c=$took; echo "$c" >>"$work/clean.t"
    load "$url" "$kind$r"
    sleep 2
    killed
    kill "${loaders[@]}" 2>/dev/null || true
    wait "${loaders[@]}" 2>/dev/null || true
    j=$(cat "$db"/branchtally-*.journal | grep -c "^M ")
    serve "$conf" "$url"; k=$took; echo "$k" >>"$work/kill.t"
    echo "round $r: clean start $c s, start after a kill under load $k s ($j counters marked in flight)"
    stop
  done
  echo "median: clean start $(median <"$work/clean.t") s, start after a kill $(median <"$work/kill.t") s"
done

serve "$work/plugin/slapd.conf" "$(cat "$work/plugin/listen")"
t0=$(now)
"$check" -H "$(cat "$work/plugin/listen")" -D "$admin" -w "$pw" -b o=tally "${args[@]}" | tail -1
echo "branchtally-check on the same database: $(since "$t0") s"
stop
