#!/usr/bin/env bash
# Builds the Debian packages with tools/package.sh, unpacks them with
# dpkg-deb -x into a scratch root, checks the unpacked layout, and has slapd
# load the unpacked plug-in with the unpacked schema using the README's own
# lines, once through slapd.conf and once through cn=config, until a counted
# add raises a counter. It stops slapd with a signal, so it runs itself in a
# PID namespace of its own; where none can be made it exits 77 (skipped).
#
#   package-test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
if [ $$ != 1 ]; then
  if ! unshare --pid --fork --mount-proc true 2>/dev/null; then
    echo "SKIPPED: no PID namespace can be made here (unshare --pid --fork --mount-proc)"
    exit 77
  fi
  exec unshare --pid --fork --mount-proc --kill-child "$0" "$@"
fi
src=$(cd "$1" && pwd)
work=$2

rm -rf "$work"; mkdir -p "$work"
work=$(cd "$work" && pwd)
root=$work/root
QV_PACKAGE_BOOTSTRAP=0 QV_PACKAGE_JOBS=${QV_PACKAGE_JOBS:-4} "$src/tools/package.sh" "$work/build" ||
  fail "tools/package.sh failed"
command -v lintian >/dev/null || echo "SKIPPED: lintian is not installed; the packages were not checked with it"

declare -A want=([quorvane-instance-remover]=1 [quorvane-branchtally]=1 [libquorvane-setup-dev]=1)
for deb in "$work"/build/*.deb; do
  name=$(dpkg-deb -f "$deb" Package)
  [ -n "${want[$name]:-}" ] || fail "unexpected package $name"
  unset "want[$name]"
  dpkg-deb -f "$deb" Depends | grep -q . || fail "$name has no dependencies (dpkg-shlibdeps did not run?)"
  dpkg-deb -x "$deb" "$root"
done
[ ${#want[@]} = 0 ] || fail "packages not built: ${!want[*]}"
for name in quorvane-instance-remover quorvane-branchtally; do
  deb=$(ls "$work"/build/"$name"_*.deb)
  dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "$name does not depend on libc6"
done

# The packages together hold exactly the documented layout under /usr.
QV_ROOT=$root QV_PREFIX=/usr QV_SOURCE_DIR=$src QV_LIBDIR=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH) \
  QV_INCLUDEDIR=include QV_SBINDIR=sbin QV_DATADIR=share QV_MANDIR=share/man QV_PLUGIN_DIR=lib/ldap \
  QV_CONFIG=None QV_HAS_CHECK=$([ -d "$src/branchtally-check" ] && echo 1 || echo 0) \
  "$src/tests/install/install-check.sh" layout || fail "unpacked packages differ from the documented layout"

# --- the documentation's own lines, with /usr pointing into the scratch root
# (the loading manual where there is one, else the README's section)
if [ -f "$src/doc/loading-and-replication.md" ]; then
  install_section=$(awk '/^## Loading it in slapd/{on=1; next} /^## /{on=0} on' "$src/doc/loading-and-replication.md")
else
  install_section=$(awk '/^### Loading it in slapd/{on=1; next} /^##/{on=0} on' "$src/README.md")
fi
relocate() { sed "s|/usr/lib/ldap/|$root/usr/lib/ldap/|g; s|/usr/share/quorvane/|$root/usr/share/quorvane/|g"; }
conf_include=$(echo "$install_section" | grep -m1 '^include /usr/share/quorvane/schema/' | relocate)
conf_plugin=$(echo "$install_section" | grep -m1 '^plugin postoperation /usr/lib/ldap/branchtally.so' | relocate)
ldapadd_line=$(echo "$install_section" | grep -m1 '^ *ldapadd -Y EXTERNAL -H ldapi:/// -f ' | sed 's/^ *//' | relocate)
plugin_ldif=$(echo "$install_section" | awk '
  /^```/ { if (inblk) { if (blk ~ /add: olcPlugin/) { printf "%s", blk; exit } inblk=0; blk="" } else inblk=1; next }
  inblk { blk = blk $0 "\n" }' | relocate)
for v in conf_include conf_plugin ldapadd_line plugin_ldif; do
  [ -n "${!v}" ] || fail "README's slapd-loading section lacks the line(s) for $v"
done

sock_url() { # path -> ldapi URL
  printf 'ldapi://%s' "$(printf '%s' "$1" | sed 's|/|%2F|g')"
}
start_slapd() { # dir config-args...
  local d=$1; shift
  /usr/sbin/slapd "$@" -h "$(sock_url "$d/ldapi")" -s 0 || fail "slapd did not start (${*})"
  for _ in $(seq 1 100); do [ -S "$d/ldapi" ] && [ -s "$d/slapd.pid" ] && return; sleep 0.05; done
  fail "slapd in $d does not listen"
}
stop_slapd() {
  local pid; pid=$(cat "$1/slapd.pid")
  kill "$pid"
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.05; done
  kill -9 "$pid"
}
admin() { echo -D cn=admin,o=example -w tally-secret; }

# A counter entry, a counted person below it and an uncounted entry; the
# counter must read 1, and stay 1.
counted_add() { # dir
  local url; url=$(sock_url "$1/ldapi")
  ldapadd -x -H "$url" $(admin) >/dev/null <<'LDIF' || fail "adding the test entries failed"
dn: o=example
objectClass: organization
o: example

dn: ou=people,o=example
objectClass: organizationalUnit
objectClass: qvTallyBranch
ou: people

dn: cn=Ada,ou=people,o=example
objectClass: person
cn: Ada
sn: Ada

dn: cn=Printers,ou=people,o=example
objectClass: organizationalRole
cn: Printers
LDIF
  local v=
  for _ in $(seq 1 100); do
    v=$(ldapsearch -x -LLL -H "$url" $(admin) -b ou=people,o=example -s base qvTallyCount |
        sed -n 's/^qvTallyCount: //p')
    [ "$v" = 1 ] && break
    sleep 0.05
  done
  [ "$v" = 1 ] || { cat "$1/plugin.log" >&2 2>/dev/null || true; fail "counter reads '${v}' after one counted add"; }
  grep -q 'plugin loaded with arguments' "$1/plugin.log" || fail "the plug-in log shows no load"
  # The counter orders as an integer ("10" >= "9"), so ordering filters find it.
  ldapsearch -x -LLL -H "$url" $(admin) -b o=example '(qvTallyCount>=1)' dn | grep -q '^dn: ou=people,o=example' ||
    fail "an ordering filter on the counter does not find the branch"
  # What the server made of the schema, for comparing the two forms.
  ldapsearch -x -LLL -H "$url" -b cn=Subschema -s base attributeTypes objectClasses |
    sed -e ':a' -e 'N' -e '$!ba' -e 's/\n //g' | grep -E "NAME '(qvTallyCount|qvTallyBranch)'" | sort > "$1/schema.seen"
}

# The servers live in a short temporary path: a socket path has at most 107 bytes.
srv=$(mktemp -d "${TMPDIR:-/tmp}/qvpkg.XXXXXX")
trap 'rm -rf "$srv"' EXIT

# --- slapd.conf: core schema, the README's include line and plug-in line
d=$srv/conf; mkdir -p "$d/db"
cat > "$d/slapd.conf" <<CONF
include /etc/ldap/schema/core.schema
$conf_include
pidfile $d/slapd.pid
argsfile $d/slapd.args
pluginlog $d/plugin.log
modulepath /usr/lib/ldap
moduleload back_mdb
database mdb
suffix "o=example"
rootdn "cn=admin,o=example"
rootpw tally-secret
directory $d/db
$conf_plugin
CONF
start_slapd "$d" -f "$d/slapd.conf"
counted_add "$d"
stop_slapd "$d"
echo "slapd.conf form: a counted add raised the counter"

# --- cn=config: a server of our own, then the README's ldapadd of the schema
# and its plug-in LDIF over ldapi with EXTERNAL
d=$srv/cnconfig; mkdir -p "$d/db" "$d/slapd.d"
me="gidNumber=$(id -g)+uidNumber=$(id -u),cn=peercred,cn=external,cn=auth"
{
  cat <<LDIF
dn: cn=config
objectClass: olcGlobal
cn: config
olcPidFile: $d/slapd.pid
olcPluginLogFile: $d/plugin.log

dn: cn=module{0},cn=config
objectClass: olcModuleList
cn: module{0}
olcModulePath: /usr/lib/ldap
olcModuleLoad: back_mdb

dn: cn=schema,cn=config
objectClass: olcSchemaConfig
cn: schema

LDIF
  grep -v '^#' /etc/ldap/schema/core.ldif
  cat <<LDIF

dn: olcDatabase={-1}frontend,cn=config
objectClass: olcDatabaseConfig
objectClass: olcFrontendConfig
olcDatabase: {-1}frontend

dn: olcDatabase={0}config,cn=config
objectClass: olcDatabaseConfig
olcDatabase: {0}config
olcAccess: {0}to * by dn.exact=$me manage by * break

dn: olcDatabase={1}mdb,cn=config
objectClass: olcDatabaseConfig
objectClass: olcMdbConfig
olcDatabase: {1}mdb
olcSuffix: o=example
olcRootDN: cn=admin,o=example
olcRootPW: tally-secret
olcDbDirectory: $d/db
LDIF
} > "$d/config.ldif"
/usr/sbin/slapadd -n0 -F "$d/slapd.d" -l "$d/config.ldif" -q >/dev/null 2>"$d/slapadd.err" ||
  { cat "$d/slapadd.err" >&2; fail "slapadd of the base config failed"; }
start_slapd "$d" -F "$d/slapd.d"
url=$(sock_url "$d/ldapi")
eval "${ldapadd_line//ldapi:\/\/\//$url}" >/dev/null || fail "the README's ldapadd of the schema failed"
printf '%s\n' "$plugin_ldif" > "$d/plugin.ldif"
ldapmodify -Y EXTERNAL -H "$url" -Q -f "$d/plugin.ldif" >/dev/null || fail "the README's plug-in LDIF was refused"
counted_add "$d"
stop_slapd "$d"
echo "cn=config form: a counted add raised the counter"

expected_schema="attributeTypes: ( 1.3.6.1.4.1.32473.1.1.1 NAME 'qvTallyCount' DESC 'number of entries below this one that carry the counted class' EQUALITY integerMatch ORDERING integerOrderingMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )
objectClasses: ( 1.3.6.1.4.1.32473.1.2.1 NAME 'qvTallyBranch' DESC 'an entry whose qvTallyCount the branchtally plug-in keeps' SUP top AUXILIARY MAY qvTallyCount )"
for form in conf cnconfig; do
  [ "$(cat "$srv/$form/schema.seen")" = "$expected_schema" ] ||
    { cat "$srv/$form/schema.seen" >&2; fail "the $form form's schema is not the counter schema"; }
done
