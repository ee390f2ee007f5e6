#!/usr/bin/env bash
# Builds the Debian packages: quorvane-instance-remover, quorvane-branchtally
# and libquorvane-setup-dev, into BUILD_DIR (default build-package), then runs
# lintian on each when it is installed.
#
#   tools/package.sh [BUILD_DIR]
#
# QV_PACKAGE_BOOTSTRAP=0 skips installing the packaging tools (lintian);
# QV_PACKAGE_JOBS sets the build's parallelism (default: all cores).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-package}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

if [ "${QV_PACKAGE_BOOTSTRAP:-1}" != 0 ]; then
  # Not as root it only names what is missing; the build below then says what it lacks.
  "$top/tools/bootstrap.sh" --packaging || echo "package: going on without the missing packages" >&2
fi

# Debian's own compiler and linker flags (hardening included), as a package
# build of the distribution would use them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"

cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
      -DQV_TESTS=OFF -DQV_BENCH=OFF -DQV_FUZZ=OFF -DQV_SANITIZE= -DQV_REQUIRE_OVERLAY=ON >/dev/null
cmake --build "$dir" -j"${QV_PACKAGE_JOBS:-$(nproc)}" >/dev/null
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >/dev/null)

debs=("$dir"/*.deb)
printf '%s\n' "${debs[@]}"
if command -v lintian >/dev/null; then
  # Errors fail the build; warnings are printed (the README explains the ones left).
  lintian --fail-on error --tag-display-limit 0 "${debs[@]}"
else
  echo "package: lintian is not installed, packages not checked (tools/bootstrap.sh --packaging installs it)" >&2
fi
