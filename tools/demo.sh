#!/usr/bin/env bash
# The main job, shown end to end on this machine: installs what is missing,
# builds instance-remover, and in a throw-away sandbox runs
#   - a configuration directory (slapd) holding a registered topology, and
#   - a real directory-server instance (a second slapd) inside a server root,
# then removes that instance with `instance-remover -f answer.inf` and shows
# what is gone and what stays. Loopback only; everything is cleaned up.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build=${QV_DEMO_BUILD:-$top/build}

if [ -t 1 ]; then bold=$'\033[1m'; plain=$'\033[0m'; else bold=; plain=; fi
say() { printf '\n%s== %s%s\n' "$bold" "$*" "$plain"; }

say "Installing missing packages and building instance-remover"
tools/bootstrap.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target instance-remover >/dev/null
remover=$build/remover/instance-remover

sandbox=$(mktemp -d /tmp/qv-demo-XXXXXX)
configdir=$sandbox/config-directory
serverroot=$sandbox/server-root
id=slapd-demo
host=demo-host.example.test
cleanup() {
  tests/remover/instance-slapd.sh stop "$serverroot" "$id" >/dev/null 2>&1 || true
  tests/support/slapd/slapd-sandbox.sh stop "$configdir" >/dev/null 2>&1 || true
  rm -rf "$sandbox"
}
trap cleanup EXIT
mkdir -p "$serverroot"

# The administrator's password is made for this run only.
adminpw=$(openssl rand -hex 12)
admindn="cn=Sandbox Admin"
domain="ou=example.test, o=QuorvaneRoot"
hostdn="cn=$host, $domain"
group="cn=Server Group, $hostdn"
isie="cn=Directory Server, $group"
sie="cn=$id, $isie"
otherhost="cn=other-host.example.test, $domain"
cat > "$sandbox/topology.ldif" <<LDIF
dn: o=QuorvaneRoot
objectClass: top
objectClass: organization
o: QuorvaneRoot

dn: $domain
objectClass: qvAdminDomain
ou: example.test

dn: ou=Global Preferences, $domain
objectClass: organizationalUnit
ou: Global Preferences

dn: $hostdn
objectClass: qvHost
cn: $host

dn: $group
objectClass: qvAdminGroup
cn: Server Group

dn: $isie
objectClass: qvApplication
cn: Directory Server
uniqueMember: $sie
qvInstalledLocation: $serverroot

dn: $sie
objectClass: quorvaneServer
cn: $id
serverHostName: $host
serverRoot: $serverroot

dn: cn=configuration, $sie
objectClass: qvResourceRef
cn: configuration

dn: $otherhost
objectClass: qvHost
cn: other-host.example.test

dn: cn=Server Group, $otherhost
objectClass: qvAdminGroup
cn: Server Group

dn: cn=Administration Server, cn=Server Group, $otherhost
objectClass: qvApplication
cn: Administration Server
uniqueMember: cn=admin-serv, cn=Administration Server, cn=Server Group, $otherhost
qvInstalledLocation: $serverroot

dn: cn=admin-serv, cn=Administration Server, cn=Server Group, $otherhost
objectClass: quorvaneServer
cn: admin-serv
serverHostName: other-host.example.test
serverRoot: $serverroot
LDIF

say "Starting the configuration directory"
url=$(tests/support/slapd/slapd-sandbox.sh start "$configdir" --suffix o=QuorvaneRoot \
        --ldif "$sandbox/topology.ldif" --rootdn "$admindn" --rootpw "$adminpw")
port=${url##*:}
echo "configuration directory: $url"

say "Starting the instance $id from $serverroot/$id"
insturl=$(tests/remover/instance-slapd.sh start "$serverroot" "$id")
pid=$(cat "$serverroot/$id/logs/pid")
echo "instance: $insturl (process $pid, pid file $serverroot/$id/logs/pid)"

tree() { ldapsearch -x -LLL -o ldif-wrap=no -H "$url" -b o=QuorvaneRoot dn | sed -n 's/^dn: /  /p'; }
say "Before: the registration in the configuration directory"
tree
say "Before: the running instance and its files"
ps -o pid=,args= -p "$pid" | sed 's/^/  /'
(cd "$serverroot" && find "$id" -maxdepth 2 | sort | sed 's/^/  /')

cat > "$sandbox/answer.inf" <<INF
[uninstall]
ServerIdentifier = $id
ServerRoot = $serverroot
FullMachineName = $host
LDAPHost = 127.0.0.1
LDAPPort = $port
Suffix = o=QuorvaneRoot
ConfigDirectoryAdminID = $admindn
ConfigDirectoryAdminPwd = $adminpw
INF
say "The answer file (password hidden here)"
sed 's/^\(ConfigDirectoryAdminPwd = \).*/\1********/' "$sandbox/answer.inf" | sed 's/^/  /'

say "Running: instance-remover -f answer.inf"
set +e
"$remover" -f "$sandbox/answer.inf"
status=$?
set -e
echo "exit status: $status"

say "After"
failed=0
state() { # dn -> present, absent, or the search's failure
  local rc=0
  ldapsearch -x -LLL -H "$url" -b "$1" -s base dn >/dev/null 2>&1 || rc=$?
  case $rc in 0) echo present ;; 32) echo absent ;; *) echo "unreadable (ldapsearch status $rc)" ;; esac
}
check_gone() { # what dn
  local s; s=$(state "$2")
  if [ "$s" = absent ]; then echo "  gone:        $1 ($2)"; else echo "  NOT GONE, $s: $1 ($2)"; failed=1; fi
}
check_kept() {
  local s; s=$(state "$2")
  if [ "$s" = present ]; then echo "  kept:        $1 ($2)"; else echo "  NOT KEPT, $s: $1 ($2)"; failed=1; fi
}
check_gone "the SIE's configuration entry" "cn=configuration, $sie"
check_gone "the SIE" "$sie"
check_gone "the ISIE" "$isie"
check_gone "the emptied server group" "$group"
check_gone "the emptied host entry" "$hostdn"
check_kept "the domain" "$domain"
check_kept "its Global Preferences" "ou=Global Preferences, $domain"
check_kept "the other host's product" "cn=admin-serv, cn=Administration Server, cn=Server Group, $otherhost"
if kill -0 "$pid" 2>/dev/null && ! grep -q ') Z' "/proc/$pid/stat" 2>/dev/null; then
  echo "  STILL RUNNING: process $pid"; failed=1
else
  echo "  gone:        the instance process $pid"
fi
if [ -e "$serverroot/$id" ]; then
  echo "  STILL THERE: $serverroot/$id"; failed=1
else
  echo "  gone:        the instance directory $serverroot/$id"
fi
say "After: the registration in the configuration directory"
tree

[ "$status" = 0 ] && [ "$failed" = 0 ] || { say "The demo FAILED"; exit 1; }
say "The demo passed; cleaning up the sandbox"
