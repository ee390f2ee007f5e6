#!/usr/bin/env bash
# A directory-server instance laid out as instance-remover expects it:
# ROOT/ID holds its config, its database and logs/pid, and it listens on a
# free loopback port.
#
#   instance-slapd.sh start ROOT ID   make the instance, start it, wait until
#                                     it answers; prints its ldap:// URL
#   instance-slapd.sh stop ROOT ID    stop it if it still runs
set -euo pipefail
slapd=${QV_SLAPD:-/usr/sbin/slapd}
core=${QV_CORE_SCHEMA:-/etc/ldap/schema/core.schema}
die() { echo "instance-slapd: $*" >&2; exit 1; }

cmd=${1:-}; root=${2:-}; id=${3:-}
[ -n "$cmd" ] && [ -n "$root" ] && [ -n "$id" ] || die "usage: $0 start|stop ROOT ID"
inst=$root/$id

port_in_use() {
  local hex; hex=$(printf '%04X' "$1")
  cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk -v p=":$hex" '$2 ~ p"$" && $4 == "0A" {f=1} END {exit !f}'
}

stop() {
  local pid
  [ -f "$inst/logs/pid" ] || return 0
  pid=$(cat "$inst/logs/pid" 2>/dev/null || true)
  case $pid in ''|*[!0-9]*) return 0 ;; esac
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null || true
}

case $cmd in
  stop) stop; exit 0 ;;
  start) ;;
  *) die "unknown command $cmd" ;;
esac

mkdir -p "$inst/db" "$inst/logs"
cat > "$inst/slapd.conf" <<CONF
include $core
pidfile $inst/logs/pid
argsfile $inst/logs/args
moduleload back_mdb
database mdb
maxsize 10485760
suffix "dc=$id"
rootdn "cn=Manager,dc=$id"
rootpw instance-secret
directory $inst/db
CONF

for _ in $(seq 1 20); do
  port=$(( (RANDOM * 32768 + RANDOM) % 28000 + 20000 ))
  port_in_use "$port" && continue
  url="ldap://127.0.0.1:$port/"
  rm -f "$inst/logs/pid"
  if "$slapd" -f "$inst/slapd.conf" -h "$url" >"$inst/logs/start.log" 2>&1; then
    for _ in $(seq 1 100); do
      if [ -s "$inst/logs/pid" ] && ldapsearch -x -LLL -H "$url" -b "" -s base namingContexts >/dev/null 2>&1; then
        echo "$url"; exit 0
      fi
      sleep 0.05
    done
    stop
  fi
done
die "the instance did not start (see $inst/logs/start.log)"
