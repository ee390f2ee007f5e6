#!/usr/bin/env bash
# Installs the Debian packages that package_debs built with dpkg, as a site
# would, in a mount and PID namespace of its own over copy-on-write layers of
# /etc, /usr and /var, so that the machine's own files and package database
# stay as they were. Checks that the schema files are conffiles and that an
# edit of one is kept across an upgrade to a higher version; then, with the
# plug-in loaded into a cn=config slapd in /etc/ldap/slapd.d and named in
# /etc/ldap/slapd.conf, that removing the package names the exact lines to
# remove, and that slapd starts again once they are gone. Without root,
# namespaces or overlay mounts it exits 77 (skipped).
#
#   package-install-test.sh PACKAGES_DIR WORK_DIR
set -Eeuo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
# A command that ends the script through set -e says which one it was.
trap 'rc=$?; echo "FAIL: line $LINENO: $BASH_COMMAND (exit $rc)" >&2' ERR
skip() { echo "SKIPPED: $*"; exit 77; }
debs=$(cd "$1" && pwd)/build
work=$2
[ "$(id -u)" = 0 ] || skip "dpkg -i needs root"
if [ "${QV_PACKAGE_NAMESPACE:-}" != 1 ]; then
  unshare --mount --pid --fork --mount-proc true 2>/dev/null || skip "no mount and PID namespace can be made here"
  QV_PACKAGE_NAMESPACE=1 exec unshare --mount --pid --fork --mount-proc --kill-child "$0" "$@"
fi
deb=$(ls "$debs"/quorvane-branchtally_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no quorvane-branchtally package in $debs (package_debs builds it)"

rm -rf "$work"; mkdir -p "$work"; work=$(cd "$work" && pwd)
layers=$(mktemp -d "${TMPDIR:-/tmp}/qvlayers.XXXXXX")
for top in etc usr var; do
  mkdir -p "$layers/$top/up" "$layers/$top/work"
  mount -t overlay overlay -o "lowerdir=/$top,upperdir=$layers/$top/up,workdir=$layers/$top/work" "/$top" ||
    skip "no overlay mount over /$top"
done
srv=$(mktemp -d "${TMPDIR:-/tmp}/qvsrv.XXXXXX")
trap 'rm -rf "$srv"' EXIT

# --- install; the schema files are conffiles, the old names point to them
dpkg -i "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "dpkg -i of $deb failed"; }
conffiles=$(dpkg-query -W -f='${Conffiles}\n' quorvane-branchtally)
for f in branchtally.schema branchtally.ldif; do
  grep -q " /etc/ldap/schema/$f " <<<"$conffiles" || fail "/etc/ldap/schema/$f is not a conffile: $conffiles"
  [ "$(readlink -f "/usr/share/quorvane/schema/$f")" = "/etc/ldap/schema/$f" ] ||
    fail "/usr/share/quorvane/schema/$f does not lead to /etc/ldap/schema/$f"
done
grep -q '^License: Apache-2.0$' /usr/share/doc/quorvane-branchtally/copyright || fail "copyright names no licence"
[ -s /usr/share/doc/quorvane-branchtally/README.Debian ] || fail "no README.Debian"

# --- a site's own OID arc survives the upgrade to a higher version
sed -i 's/1\.3\.6\.1\.4\.1\.32473\./1.3.6.1.4.1.99999./g' /etc/ldap/schema/branchtally.schema /etc/ldap/schema/branchtally.ldif
edited=$(cat /etc/ldap/schema/branchtally.schema /etc/ldap/schema/branchtally.ldif | md5sum)
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -R "$deb" "$work/raw"
sed -i "s/^Version: .*/Version: $version+1/" "$work/raw/DEBIAN/control"
dpkg-deb -b "$work/raw" "$work/higher.deb" >/dev/null
dpkg -i "$work/higher.deb" </dev/null >"$work/upgrade.log" 2>&1 ||
  { cat "$work/upgrade.log" >&2; fail "the upgrade to $version+1 failed"; }
[ "$(dpkg-query -W -f='${Version}' quorvane-branchtally)" = "$version+1" ] || fail "the upgrade did not take"
[ "$(cat /etc/ldap/schema/branchtally.schema /etc/ldap/schema/branchtally.ldif | md5sum)" = "$edited" ] ||
  fail "the upgrade undid the edit of the schema files"
echo "conffiles: an edit of the schema was kept across the upgrade to $version+1"

# --- slapd loading the plug-in through /etc/ldap/slapd.d (cn=config)
sock=$srv/ldapi
url="ldapi://$(printf '%s' "$sock" | sed 's|/|%2F|g')"
me="gidNumber=0+uidNumber=0,cn=peercred,cn=external,cn=auth"
rm -rf /etc/ldap/slapd.d; mkdir -p /etc/ldap/slapd.d "$srv/db"
{
  cat <<LDIF
dn: cn=config
objectClass: olcGlobal
cn: config
olcPidFile: $srv/slapd.pid
olcPluginLogFile: $srv/plugin.log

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
olcDbDirectory: $srv/db
olcAccess: {0}to * by dn.exact=$me write by * read
LDIF
} >"$work/config.ldif"
slapadd -n0 -F /etc/ldap/slapd.d -l "$work/config.ldif" -q >/dev/null 2>"$work/slapadd.err" ||
  { cat "$work/slapadd.err" >&2; fail "slapadd of the base config failed"; }
start_slapd() {
  rm -f "$srv/slapd.pid"
  /usr/sbin/slapd -F /etc/ldap/slapd.d -h "$url" -s 0 || return 1
  for _ in $(seq 1 100); do [ -S "$sock" ] && [ -s "$srv/slapd.pid" ] && return 0; sleep 0.05; done
  return 1
}
stop_slapd() {
  local pid; pid=$(cat "$srv/slapd.pid")
  kill "$pid" || fail "slapd ($pid) was no longer running when it was to be stopped"
  for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.05; done
  echo "slapd ($pid) did not stop within 10 s; killing it" >&2
  kill -9 "$pid" 2>/dev/null || true
}
start_slapd || fail "slapd did not start with its base config"
ldapadd -Q -Y EXTERNAL -H "$url" -f /etc/ldap/schema/branchtally.ldif >/dev/null || fail "ldapadd of the schema failed"
plugin_value="postoperation /usr/lib/ldap/branchtally.so QVSubtreeEntryCounterPostOp_Init counterAttribute=qvTallyCount counterObjectClass=qvTallyBranch requiredObjectClass=person"
ldapmodify -Q -Y EXTERNAL -H "$url" >/dev/null <<LDIF || fail "adding olcPlugin failed"
dn: olcDatabase={1}mdb,cn=config
changetype: modify
add: olcPlugin
olcPlugin: $plugin_value
LDIF
# The installed checker, as root over ldapi with EXTERNAL, repairs a counter
# stored wrong (written by a client: a new counter entry starts from what lies
# below it).
ldapadd -Q -Y EXTERNAL -H "$url" >/dev/null <<LDIF || fail "adding the test entries failed"
dn: o=example
objectClass: organization
o: example

dn: ou=people,o=example
objectClass: organizationalUnit
objectClass: qvTallyBranch
ou: people
LDIF
ldapmodify -Q -Y EXTERNAL -H "$url" >/dev/null <<LDIF || fail "writing a wrong count failed"
dn: ou=people,o=example
changetype: modify
replace: qvTallyCount
qvTallyCount: 5
LDIF
check=(/usr/sbin/branchtally-check -Q -Y EXTERNAL -H "$url" -b o=example counterAttribute=qvTallyCount
       counterObjectClass=qvTallyBranch requiredObjectClass=person)
"${check[@]}" --fix --settle 0 >"$work/check.log" 2>&1 || { cat "$work/check.log" >&2; fail "branchtally-check --fix failed"; }
grep -qx 'repaired ou=people,o=example: stored 5, now 0' "$work/check.log" ||
  { cat "$work/check.log" >&2; fail "branchtally-check did not repair the counter"; }
"${check[@]}" >"$work/check.log" 2>&1 || { cat "$work/check.log" >&2; fail "the counter drifts after the repair"; }
echo "the installed branchtally-check repaired a counter over ldapi with SASL EXTERNAL"

# slapd.conf too, with a continuation line
conf_line="plugin postoperation /usr/lib/ldap/branchtally.so QVSubtreeEntryCounterPostOp_Init"
printf 'include /etc/ldap/schema/core.schema\ndatabase mdb\nsuffix "o=example"\n%s\n  counterAttribute=qvTallyCount\nrootdn "cn=admin,o=example"\n' \
  "$conf_line" >/etc/ldap/slapd.conf

# --- removal, slapd still running: the warning names every line
apt-get remove -y quorvane-branchtally </dev/null >"$work/remove.log" 2>&1 ||
  { cat "$work/remove.log" >&2; fail "apt-get remove failed"; }
[ ! -e /usr/lib/ldap/branchtally.so ] || fail "the plug-in is still there after the removal"
for want in "olcPlugin: {0}$plugin_value" "dn: olcDatabase={1}mdb,cn=config" "delete: olcPlugin" \
            "/etc/ldap/slapd.conf:4: $conf_line" "/etc/ldap/slapd.conf:5:   counterAttribute=qvTallyCount"; do
  grep -qF -- "$want" "$work/remove.log" || { cat "$work/remove.log" >&2; fail "the removal does not name: $want"; }
done
[ -f /etc/ldap/schema/branchtally.schema ] || fail "the removal took the (edited) conffiles"
echo "removal: the warning names the olcPlugin value and the slapd.conf lines"

# The LDIF it printed removes the value; slapd then starts again.
sed -n 's/^    //p' "$work/remove.log" | awk '/^dn: /{on=1} on' >"$work/undo.ldif"
ldapmodify -Q -Y EXTERNAL -H "$url" -f "$work/undo.ldif" >"$work/undo.log" 2>&1 ||
  { cat "$work/undo.ldif" "$work/undo.log" >&2; fail "the printed LDIF was refused"; }
stop_slapd
start_slapd || fail "slapd does not start after the printed LDIF was applied"
stop_slapd
echo "removal: with the printed LDIF applied, slapd starts again"
