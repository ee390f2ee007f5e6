#!/usr/bin/env bash
# Installs the Debian packages of tools/packages.txt that are missing, then
# fetches and configures the source of the installed slapd for the overlay
# (tools/slapd-source.sh). Idempotent.
# As root it runs apt-get; otherwise it prints the one apt-get line to run.
#   --packaging   also those of tools/packages-packaging.txt (what tools/package.sh
#                 uses beyond the build: lintian), left out of the plain test run
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here/packages.txt")
[ "${1:-}" = --packaging ] && lists+=("$here/packages-packaging.txt")
missing=()
while read -r pkg; do
  case "$pkg" in ''|'#'*) continue ;; esac
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done < <(cat "${lists[@]}")

# The overlay is built against the installed slapd's own source. Without it
# the build leaves the overlay out; on CI that is an error.
slapd_source() {
  "$here/slapd-source.sh" >/dev/null && return 0
  if [ "${CI:-}" = true ]; then
    echo "bootstrap: the slapd source is needed on CI" >&2
    exit 1
  fi
  echo "bootstrap: going on without the slapd source: the overlay will not be built" >&2
}

if [ ${#missing[@]} -eq 0 ]; then
  slapd_source
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages; run as root:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi

# slapd's post-install step would start a system-wide server; the tests never use one.
policy=/usr/sbin/policy-rc.d
made_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' > "$policy"
  chmod +x "$policy"
  made_policy=1
fi
trap '[ $made_policy = 1 ] && rm -f "$policy"' EXIT
export DEBIAN_FRONTEND=noninteractive
apt-get install -y --no-install-recommends "${missing[@]}" || {
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
}
slapd_source
