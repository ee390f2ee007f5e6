#!/usr/bin/env bash
# Fetches and configures the source of exactly the installed slapd, which the
# branchtally overlay is compiled against (slapd ships no headers for modules).
# The source is kept in a cache outside the project tree and never copied into it:
#   root:  /var/cache/quorvane/slapd-source/VERSION
#   other: ${XDG_CACHE_HOME:-~/.cache}/quorvane/slapd-source/VERSION
# QV_SLAPD_SOURCE_CACHE overrides the parent directory. Idempotent: a tree that
# is already configured for the installed version is left as it is.
#
#   tools/slapd-source.sh          fetch and configure; prints the tree's path
#   tools/slapd-source.sh --path   only print where the tree is (or would be)
#
# Without network the overlay cannot be built: this says so and exits 1, and
# the build then leaves the overlay out with a message (on CI, CI=true, the
# build refuses instead).
set -euo pipefail

die() { echo "slapd-source: $*" >&2; exit 1; }

version=$(dpkg-query -W -f='${Version}' slapd 2>/dev/null) || die "slapd is not installed"
[ -n "$version" ] || die "slapd is not installed"
if [ -n "${QV_SLAPD_SOURCE_CACHE:-}" ]; then
  cache=$QV_SLAPD_SOURCE_CACHE
elif [ "$(id -u)" -eq 0 ]; then
  cache=/var/cache/quorvane/slapd-source
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/quorvane/slapd-source
fi
tree=$cache/$version
[ "${1:-}" = --path ] && { echo "$tree"; exit 0; }

# The stamp names the version the tree is configured for; the build reads it.
stamp=$tree/.quorvane-configured
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ] && [ -f "$tree/src/include/ldap_config.h" ]; then
  echo "$tree"
  exit 0
fi

for tool in apt-get dpkg-source; do
  command -v "$tool" >/dev/null || die "$tool is missing (packages apt and dpkg-dev)"
done

rm -rf "$tree"
mkdir -p "$tree/apt/lists/partial" "$tree/apt/cache/archives/partial" "$tree/download"
# A source list of our own for Debian's archive, beside the machine's lists:
# the machine's apt configuration is not changed. The archive and suite are
# those the machine's own lists name.
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$suite" ] || die "cannot tell the Debian release (/etc/os-release has no VERSION_CODENAME)"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] || die "$keyring is missing (package debian-archive-keyring)"
{
  echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $suite main"
  echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $suite-updates main"
  echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $suite-security main"
} > "$tree/apt/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$tree/apt/sources.list" -o "Dir::Etc::SourceParts=/nonexistent"
          -o "Dir::State::Lists=$tree/apt/lists" -o "Dir::Cache=$tree/apt/cache"
          -o "APT::Sandbox::User=$(id -un)" -o "Debug::NoLocking=1")
log=$tree/fetch.log
apt-get "${apt_opts[@]}" -q update >"$log" 2>&1 \
  || die "cannot read Debian's source lists (no network?); see $log"
(cd "$tree/download" && apt-get "${apt_opts[@]}" -q source --download-only "openldap=$version") >>"$log" 2>&1 \
  || die "cannot fetch the openldap source $version from Debian's archive; see $log"
dsc=$(ls "$tree"/download/openldap_*.dsc)
dpkg-source -x "$dsc" "$tree/src" >>"$log" 2>&1 || die "cannot unpack $dsc; see $log"

# Debian's configure options, so every structure matches the installed slapd;
# perl and sql back-ends are modules that change no core structure and need
# build dependencies of their own, so they are left out.
opts=()
while IFS= read -r line; do
  case $line in ''|'#'*) continue ;; esac
  line=${line//\'/}
  line=${line//\$\{prefix\}/\/usr}
  case $line in --enable-perl*|--enable-sql*) continue ;; esac
  opts+=("$line")
done < "$tree/src/debian/configure.options"
(cd "$tree/src" && CFLAGS="-O2 -D_FILE_OFFSET_BITS=64 -D_GNU_SOURCE" \
  ./configure --prefix=/usr --sysconfdir=/etc --localstatedir=/var "${opts[@]}" --disable-perl --disable-sql) \
  >"$tree/configure.log" 2>&1 || die "configure failed; see $tree/configure.log"
make -C "$tree/src/include" ldap_config.h >>"$tree/configure.log" 2>&1 \
  || die "make ldap_config.h failed; see $tree/configure.log"
rm -rf "$tree/apt" "$tree/download" "$tree"/openldap_*
echo "$version" > "$stamp"
echo "$tree"
