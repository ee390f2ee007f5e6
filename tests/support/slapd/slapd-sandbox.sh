#!/usr/bin/env bash
# A throw-away directory server for tests and demos: a private slapd in DIR,
# listening on loopback only, with a config and schema of our own.
#
#   slapd-sandbox.sh start DIR [options]   write config, load LDIF, start, wait
#                                          until it answers, print the ldap:// URL
#   slapd-sandbox.sh config DIR [options]  only write config and load LDIF
#                                          (the C++ fixture runs slapd itself)
#   slapd-sandbox.sh stop DIR              stop the server started in DIR
#
# Options (a database option applies to the database of the last --suffix):
#   --suffix DN        add a database for DN (default: one for o=QuorvaneRoot)
#   --ldif FILE        load FILE into the current database before start
#   --db-line LINE     raw slapd.conf line in the current database
#   --global-line LINE raw slapd.conf line in the global section
#   --schema FILE      extra schema file, included after ours
#   --sizelimit N      size limit for every client (the root DN's included)
#   --rootdn DN        administrator (default "cn=Sandbox Admin")
#   --rootpw PW        its password (default "manager-secret")
#   --monitor TEXT     add an ordinary cn=monitor entry with Version TEXT
#   --monitor-bare     add a cn=monitor entry without Version
#   --ldapi            also listen on DIR/ldapi (URL in DIR/ldapi.url)
#   --ldaps            also listen with TLS on a second port, with a key and
#                      certificate for 127.0.0.1 made now (DIR/tls/ca.pem,
#                      URL in DIR/ldaps.url)
#   --port N           ldap port (default: a free one)
#   --ldaps-port N     ldaps port (default: a free one)
#   --config-dir       also write the configuration as cn=config (DIR/slapd.d,
#                      converted from slapd.conf; start with -F DIR/slapd.d),
#                      which the administrator may change at run time
#
# Files left in DIR: slapd.conf, listen (the -h argument), url, port,
# ldapi.url, ldaps.url, slapd.pid (start only), slapd.log, plugin.log (the
# plug-ins' log, unless a --global-line names another pluginlog).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
slapd=${QV_SLAPD:-/usr/sbin/slapd}
slapadd=${QV_SLAPADD:-/usr/sbin/slapadd}
core=${QV_CORE_SCHEMA:-/etc/ldap/schema/core.schema}
sysschema=$(dirname "$core")

die() { echo "slapd-sandbox: $*" >&2; exit 1; }

port_in_use() { # port: whether anything listens on it (IPv4 or IPv6)
  local hex
  hex=$(printf '%04X' "$1")
  cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk -v p=":$hex" '$2 ~ p"$" && $4 == "0A" {f=1} END {exit !f}'
}

free_port() { # a port nothing listens on; slapd's own bind is the final check
  local p
  for _ in $(seq 1 200); do
    p=$(( (RANDOM * 32768 + RANDOM) % 28000 + 20000 ))
    port_in_use "$p" || { echo "$p"; return; }
  done
  die "no free port found"
}

pct_encode() { # path -> ldapi host part
  local s=$1 out= c i
  for (( i = 0; i < ${#s}; i++ )); do
    c=${s:i:1}
    case $c in [A-Za-z0-9._~-]) out+=$c ;; *) out+=$(printf '%%%02X' "'$c") ;; esac
  done
  echo "$out"
}

cmd=${1:-}; dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || die "usage: $0 start|config|stop DIR [options]"
shift 2

if [ "$cmd" = stop ]; then
  [ -f "$dir/slapd.pid" ] || exit 0
  pid=$(cat "$dir/slapd.pid")
  kill "$pid" 2>/dev/null || exit 0
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || exit 0; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null || true
  exit 0
fi
[ "$cmd" = start ] || [ "$cmd" = config ] || die "unknown command $cmd"

suffixes=(); declare -A dbldif dblines
globals=(); schemas=()
sizelimit=; rootdn="cn=Sandbox Admin"; rootpw="manager-secret"
monitor=; monitor_bare=; ldapi=; ldaps=; port=; ldaps_port=; config_dir=
cur=-1
need_db() { if [ $cur -lt 0 ]; then suffixes+=("o=QuorvaneRoot"); cur=0; fi; }
while [ $# -gt 0 ]; do
  opt=$1; shift
  case $opt in
    --suffix) suffixes+=("$1"); cur=$(( ${#suffixes[@]} - 1 )); shift ;;
    --ldif) need_db; dbldif[$cur]+="$1"$'\n'; shift ;;
    --db-line) need_db; dblines[$cur]+="$1"$'\n'; shift ;;
    --global-line) globals+=("$1"); shift ;;
    --schema) schemas+=("$1"); shift ;;
    --sizelimit) sizelimit=$1; shift ;;
    --rootdn) rootdn=$1; shift ;;
    --rootpw) rootpw=$1; shift ;;
    --monitor) monitor=$1; shift ;;
    --monitor-bare) monitor_bare=1 ;;
    --ldapi) ldapi=1 ;;
    --ldaps) ldaps=1 ;;
    --port) port=$1; shift ;;
    --ldaps-port) ldaps_port=$1; shift ;;
    --config-dir) config_dir=1 ;;
    *) die "unknown option $opt" ;;
  esac
done
need_db

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
mkdir -p "$dir/schema"

# slapd insists on one structural class per entry, while the topology combines
# groupOfUniqueNames with other classes and creates groups before members:
# a copy of core in which that class is auxiliary with every attribute
# optional, and organizationalUnit may carry aci.
awk '
  /^objectclass/ { blk = "" }
  /NAME .groupOfUniqueNames./ { blk = "gun" }
  /NAME .organizationalUnit./ { blk = "ou" }
  blk == "gun" && /STRUCTURAL/ { sub(/STRUCTURAL/, "AUXILIARY") }
  blk == "gun" && /MUST \( uniqueMember \$ cn \)/ { next }
  blk == "gun" && /MAY \(/ { sub(/MAY \(/, "MAY ( uniqueMember $ cn $"); blk = "" }
  blk == "ou" && /MAY \(/ { sub(/MAY \(/, "MAY ( aci $"); blk = "" }
  { print }
' "$core" > "$dir/schema/core.schema"
grep -q AUXILIARY "$dir/schema/core.schema" || die "could not adapt $core"

if [ -z "$port" ]; then port=$(free_port); fi
listen_extra=
echo "ldap://127.0.0.1:$port" > "$dir/url"
echo "$port" > "$dir/port"
rm -f "$dir/ldapi.url" "$dir/ldaps.url"
if [ -n "$ldapi" ]; then
  sock=$(pct_encode "$dir/ldapi")
  listen_extra+=" ldapi://$sock"
  echo "ldapi://$sock" > "$dir/ldapi.url"
fi
tls=
if [ -n "$ldaps" ]; then
  [ -n "$ldaps_port" ] || { ldaps_port=$(free_port); while [ "$ldaps_port" = "$port" ]; do ldaps_port=$(free_port); done; }
  mkdir -p "$dir/tls"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
    -keyout "$dir/tls/key.pem" -out "$dir/tls/ca.pem" >/dev/null 2>&1 || die "openssl failed"
  chmod 600 "$dir/tls/key.pem"
  listen_extra+=" ldaps://127.0.0.1:$ldaps_port/"
  echo "ldaps://127.0.0.1:$ldaps_port" > "$dir/ldaps.url"
  tls="TLSCertificateFile $dir/tls/ca.pem
TLSCertificateKeyFile $dir/tls/key.pem"
fi
listen="ldap://127.0.0.1:$port/$listen_extra"
echo "$listen" > "$dir/listen"

# The administrator: the root DN of the database whose suffix holds it, or
# else the root DN of a tiny database of its own, granted everything by ACL.
admin_db=-1
lc() { echo "$1" | tr 'A-Z' 'a-z' | sed 's/, */,/g'; }
for i in "${!suffixes[@]}"; do
  s=$(lc "${suffixes[$i]}"); r=$(lc "$rootdn")
  if [ "$r" = "$s" ] || [ "${r%,$s}" != "$r" ]; then admin_db=$i; break; fi
done

{
  echo "# written by slapd-sandbox.sh"
  echo "include $here/schema/qv-aci.schema"
  echo "include $dir/schema/core.schema"
  echo "include $sysschema/cosine.schema"
  echo "include $sysschema/inetorgperson.schema"
  echo "include $here/schema/qv-topology.schema"
  echo "include $here/schema/qv-test.schema"
  for s in "${schemas[@]+"${schemas[@]}"}"; do echo "include $s"; done
  echo "pidfile $dir/slapd.pid"
  echo "argsfile $dir/slapd.args"
  echo "modulepath /usr/lib/ldap"
  echo "moduleload back_mdb"
  [ -n "$sizelimit" ] && echo "sizelimit $sizelimit"
  [ -n "$tls" ] && echo "$tls"
  # Plug-ins log into this server's folder unless a line says where, never
  # into the machine-wide default; before any plugin line, so its load line
  # is written too.
  own_pluginlog=1
  for g in "${globals[@]+"${globals[@]}"}"; do
    case $g in pluginlog|pluginlog[[:space:]]*) own_pluginlog= ;; esac
  done
  [ -n "$own_pluginlog" ] && echo "pluginlog $dir/plugin.log"
  for g in "${globals[@]+"${globals[@]}"}"; do echo "$g"; done
  n=0
  emit_db() { # suffix rootdn rootpw extra-lines
    n=$((n + 1))
    mkdir -p "$dir/db$n"
    echo
    echo "database mdb"
    echo "suffix \"$1\""
    if [ -n "$2" ]; then echo "rootdn \"$2\""; echo "rootpw $3"; fi
    echo "directory $dir/db$n"
    echo "maxsize 268435456"
    printf "%s" "$4"
    local mgr="by dn.exact=\"$rootdn\" manage "
    if [ -n "$2" ]; then mgr=; fi
    echo "access to attrs=userPassword ${mgr}by self write by anonymous auth by * none"
    echo "access to * ${mgr}by users write by * read"
  }
  for i in "${!suffixes[@]}"; do
    if [ "$i" = "$admin_db" ]; then
      emit_db "${suffixes[$i]}" "$rootdn" "$rootpw" "${dblines[$i]:-}"
    else
      emit_db "${suffixes[$i]}" "" "" "${dblines[$i]:-}"
    fi
  done
  if [ "$admin_db" = -1 ]; then emit_db "$rootdn" "$rootdn" "$rootpw" ""; fi
  if [ -n "$monitor$monitor_bare" ]; then emit_db "" "" "" ""; fi
  if [ -n "$config_dir" ]; then
    echo
    echo "database config"
    echo "access to * by dn.exact=\"$rootdn\" manage by * none"
  fi
} > "$dir/slapd.conf"

load() { # database-number ldif-file [slapadd flag]
  "$slapadd" -q ${3:+"$3"} -f "$dir/slapd.conf" -n "$1" -l "$2" >>"$dir/slapd.log" 2>&1 \
    || { cat "$dir/slapd.log" >&2; die "slapadd of $2 failed"; }
}
# slapadd numbers the databases in the order listed: one that a global line
# opens (database monitor) comes before ours.
opened=0
for g in "${globals[@]+"${globals[@]}"}"; do
  case $g in database|database[[:space:]]*) opened=$((opened + 1)) ;; esac
done
for i in "${!suffixes[@]}"; do
  # A replicated database gets its contextCSN (-w). Without it, slapd 2.5.13's
  # accesslog starts its log with no minCSN, and until the first logged write
  # a delta-syncrepl consumer asking with a cookie can crash the provider
  # (syncprov releases an entry it never got).
  csn=
  case ${dblines[$i]:-} in *"overlay syncprov"*) csn=-w ;; esac
  while IFS= read -r f; do
    [ -n "$f" ] && load $((i + 1 + opened)) "$f" $csn
  done <<< "${dbldif[$i]:-}"
done
if [ -n "$monitor$monitor_bare" ]; then
  dbn=$(( ${#suffixes[@]} + 1 + opened ))
  [ "$admin_db" = -1 ] && dbn=$((dbn + 1))
  {
    echo "dn: cn=monitor"
    echo "objectClass: qvTestObject"
    echo "cn: monitor"
    [ -n "$monitor" ] && echo "Version: $monitor"
  } > "$dir/monitor.ldif"
  load "$dbn" "$dir/monitor.ldif"
fi

if [ -n "$config_dir" ]; then
  rm -rf "$dir/slapd.d"; mkdir -p "$dir/slapd.d"
  "${QV_SLAPTEST:-/usr/sbin/slaptest}" -f "$dir/slapd.conf" -F "$dir/slapd.d" >>"$dir/slapd.log" 2>&1 \
    || { cat "$dir/slapd.log" >&2; die "converting slapd.conf to cn=config failed"; }
  echo "-F $dir/slapd.d" > "$dir/config-arg"
else
  echo "-f $dir/slapd.conf" > "$dir/config-arg"
fi

[ "$cmd" = config ] && exit 0

url=$(cat "$dir/url")
for attempt in 1 2 3 4 5; do
  # shellcheck disable=SC2046 # the option and its path
  if "$slapd" $(cat "$dir/config-arg") -h "$listen" >>"$dir/slapd.log" 2>&1; then
    for _ in $(seq 1 200); do
      if ldapsearch -x -H "$url" -b "" -s base -LLL 1.1 >/dev/null 2>&1; then
        echo "$url"; exit 0
      fi
      sleep 0.05
    done
    "$0" stop "$dir"
    die "slapd started but does not answer at $url (see $dir/slapd.log)"
  fi
  # most likely the port was taken meanwhile: try others
  [ "$attempt" = 5 ] && break
  port=$(free_port); listen="ldap://127.0.0.1:$port/$listen_extra"
  echo "ldap://127.0.0.1:$port" > "$dir/url"; echo "$port" > "$dir/port"; echo "$listen" > "$dir/listen"
  url=$(cat "$dir/url")
done
die "slapd did not start (see $dir/slapd.log)"
