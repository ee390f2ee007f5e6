#!/usr/bin/env bash
# Builds the Debian packages with tools/package.sh, unpacks them with
# dpkg-deb -x into a scratch root, checks the unpacked layout, and has slapd
# load the unpacked plug-in with the unpacked schema using the guide's own
# lines, once through slapd.conf and once through cn=config, until a counted
# add raises a counter. It stops slapd with a signal, so it runs itself in a
# PID namespace of its own; where none can be made it exits 77 (skipped).
#
#   package-test.sh SOURCE_DIR WORK_DIR
set -Eeuo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
# A command that ends the script through set -e says which one it was.
trap 'rc=$?; echo "FAIL: line $LINENO: $BASH_COMMAND (exit $rc)" >&2' ERR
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
  deps=$(dpkg-deb -f "$deb" Depends)
  grep -q . <<<"$deps" || fail "$name has no dependencies (dpkg-shlibdeps did not run?)"
  dpkg-deb -x "$deb" "$root"
done
[ ${#want[@]} = 0 ] || fail "packages not built: ${!want[*]}"
for name in quorvane-instance-remover quorvane-branchtally; do
  deb=$(ls "$work"/build/"$name"_*.deb)
  deps=$(dpkg-deb -f "$deb" Depends)
  grep -q 'libc6' <<<"$deps" || fail "$name does not depend on libc6"
done

# The packages together hold exactly the documented layout under /usr.
QV_ROOT=$root QV_PREFIX=/usr QV_SOURCE_DIR=$src QV_LIBDIR=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH) \
  QV_INCLUDEDIR=include QV_SBINDIR=sbin QV_DATADIR=share QV_MANDIR=share/man QV_SYSCONFDIR=/etc QV_PLUGIN_DIR=lib/ldap \
  QV_CONFIG=None QV_HAS_CHECK=$([ -d "$src/branchtally-check" ] && echo 1 || echo 0) \
  "$src/tests/install/install-check.sh" layout || fail "unpacked packages differ from the documented layout"

# --- the loading guide's own lines, with /usr and /etc pointing into the scratch root
guide=$src/doc/loading-and-replication.md
install_section=$(awk '/^## Loading it in slapd/{on=1; next} /^## /{on=0} on' "$guide")
relocate() {
  sed "s|/usr/lib/ldap/|$root/usr/lib/ldap/|g; s|/usr/share/quorvane/|$root/usr/share/quorvane/|g
       s|/etc/ldap/schema/branchtally|$root/etc/ldap/schema/branchtally|g"
}
ldif_block() { # a word the fenced block holds -> the block
  awk -v want="$1" '
    /^```/ { if (inblk) { if (blk ~ want) { printf "%s", blk; exit } inblk=0; blk="" } else inblk=1; next }
    inblk { blk = blk $0 "\n" }' <<<"$install_section"
}
conf_include=$(grep -m1 '^include .*/branchtally.schema$' <<<"$install_section" | relocate)
conf_pluginlog=$(grep -m1 '^pluginlog ' <<<"$install_section" | relocate)
conf_plugin=$(grep -m1 '^plugin postoperation /usr/lib/ldap/branchtally.so' <<<"$install_section" | relocate)
ldapadd_line=$(grep -m1 '^ *ldapadd -Y EXTERNAL -H ldapi:/// -f ' <<<"$install_section" | sed 's/^ *//' | relocate)
log_ldif=$(ldif_block 'olcPluginLogFile:' | relocate)
plugin_ldif=$(ldif_block 'add: olcPlugin' | relocate)
for v in conf_include conf_pluginlog conf_plugin ldapadd_line log_ldif plugin_ldif; do
  [ -n "${!v}" ] || fail "the guide's slapd-loading section lacks the line(s) for $v"
done
# The guide's log file, made where this server may write.
guide_log=$(echo "$conf_pluginlog" | awk '{print $2}')
[ "$(echo "$log_ldif" | sed -n 's/^olcPluginLogFile: //p')" = "$guide_log" ] ||
  fail "the guide names two plug-in logs: $guide_log and the one of its log.ldif"
[ -d "$(dirname "$guide_log")" ] || fail "the guide's plug-in log folder $(dirname "$guide_log") does not exist here"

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
  kill "$pid" || fail "slapd ($pid) in $1 was no longer running when it was to be stopped"
  for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.05; done
  echo "slapd ($pid) in $1 did not stop within 10 s; killing it" >&2
  kill -9 "$pid" 2>/dev/null || true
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
    # a search that fails here is tried again, as one that reads another value
    v=$({ ldapsearch -x -LLL -H "$url" $(admin) -b ou=people,o=example -s base qvTallyCount || true; } |
        sed -n 's/^qvTallyCount: //p')
    [ "$v" = 1 ] && break
    sleep 0.05
  done
  [ "$v" = 1 ] || { cat "$1/plugin.log" >&2 2>/dev/null || true; fail "counter reads '${v}' after one counted add"; }
  grep -q 'plugin loaded with arguments' "$1/plugin.log" || fail "the plug-in log shows no load"
  # The counter orders as an integer ("10" >= "9"), so ordering filters find it.
  local found
  found=$(ldapsearch -x -LLL -H "$url" $(admin) -b o=example '(qvTallyCount>=1)' dn) ||
    fail "the ordering search on the counter failed"
  grep -q '^dn: ou=people,o=example' <<<"$found" ||
    fail "an ordering filter on the counter does not find the branch"
  # What the server made of the schema, for comparing the two forms.
  ldapsearch -x -LLL -H "$url" -b cn=Subschema -s base attributeTypes objectClasses |
    sed -e ':a' -e 'N' -e '$!ba' -e 's/\n //g' | grep -E "NAME '(qvTallyCount|qvTallyBranch)'" | sort > "$1/schema.seen"
}

# The servers live in a short temporary path: a socket path has at most 107 bytes.
srv=$(mktemp -d "${TMPDIR:-/tmp}/qvpkg.XXXXXX")
trap 'rm -rf "$srv"' EXIT

# --- slapd.conf: core schema, the guide's include line and plug-in line
d=$srv/conf; mkdir -p "$d/db"
cat > "$d/slapd.conf" <<CONF
include /etc/ldap/schema/core.schema
$conf_include
pidfile $d/slapd.pid
argsfile $d/slapd.args
${conf_pluginlog//$guide_log/$d/plugin.log}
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

# --- cn=config: a server of our own, then the guide's ldapadd of the schema
# and its plug-in LDIF over ldapi with EXTERNAL
d=$srv/cnconfig; mkdir -p "$d/db" "$d/slapd.d"
me="gidNumber=$(id -g)+uidNumber=$(id -u),cn=peercred,cn=external,cn=auth"
{
  cat <<LDIF
dn: cn=config
objectClass: olcGlobal
cn: config
olcPidFile: $d/slapd.pid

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
eval "${ldapadd_line//ldapi:\/\/\//$url}" >/dev/null || fail "the guide's ldapadd of the schema failed"
# The log first, as the guide has it, so that the load line lands in it.
printf '%s\n' "${log_ldif//$guide_log/$d/plugin.log}" > "$d/log.ldif"
ldapmodify -Y EXTERNAL -H "$url" -Q -f "$d/log.ldif" >/dev/null || fail "the guide's log LDIF was refused"
printf '%s\n' "$plugin_ldif" > "$d/plugin.ldif"
ldapmodify -Y EXTERNAL -H "$url" -Q -f "$d/plugin.ldif" >/dev/null || fail "the guide's plug-in LDIF was refused"
counted_add "$d"
stop_slapd "$d"
echo "cn=config form: a counted add raised the counter"

expected_schema="attributeTypes: ( 1.3.6.1.4.1.32473.1.1.1 NAME 'qvTallyCount' DESC 'number of entries below this one that carry the counted class' EQUALITY integerMatch ORDERING integerOrderingMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )
objectClasses: ( 1.3.6.1.4.1.32473.1.2.1 NAME 'qvTallyBranch' DESC 'an entry whose qvTallyCount the branchtally plug-in keeps' SUP top AUXILIARY MAY qvTallyCount )"
for form in conf cnconfig; do
  [ "$(cat "$srv/$form/schema.seen")" = "$expected_schema" ] ||
    { cat "$srv/$form/schema.seen" >&2; fail "the $form form's schema is not the counter schema"; }
done
