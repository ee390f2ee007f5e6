#!/usr/bin/env bash
# Checks of `cmake --install` into a scratch DESTDIR; ctest runs one command
# per test, all against the same installed root.
#
#   install-check.sh install | layout | headers | pkgconfig | cmake | man
#
# The build tells where things go through the environment: QV_BUILD_DIR,
# QV_SOURCE_DIR, QV_ROOT (the DESTDIR), QV_PREFIX, QV_LIBDIR, QV_INCLUDEDIR,
# QV_SBINDIR, QV_DATADIR, QV_MANDIR, QV_PLUGIN_DIR, QV_CONFIG (build type),
# QV_HAS_CHECK (1 when branchtally-check is built), CXX.
set -euo pipefail
cmd=${1:?usage: install-check.sh install|layout|headers|pkgconfig|cmake|man}
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

under_prefix() { # path relative to the prefix (or absolute) -> path in the root
  case $1 in /*) echo "$QV_ROOT$1" ;; *) echo "$QV_ROOT$QV_PREFIX/$1" ;; esac
}

# A settings file as the removal tool reads one; the consumer reads it too.
answer_file() {
  printf '[uninstall]\nServerIdentifier= slapd-a\nServerRoot= /srv/servers\n' > "$1"
}
consumer_expect='id=slapd-a base64=c2xhcGQtYQ== root=o=QuorvaneRoot error=No such object.probe'

case $cmd in
install)
  rm -rf "$QV_ROOT"
  DESTDIR=$QV_ROOT cmake --install "$QV_BUILD_DIR" >/dev/null
  ;;

layout)
  # The documented layout, relative to the prefix.
  config=$(echo "${QV_CONFIG:-noconfig}" | tr 'A-Z' 'a-z')
  cmakedir=$QV_LIBDIR/cmake/QuorvaneSetup
  expected=$(mktemp); actual=$(mktemp)
  trap 'rm -f "$expected" "$actual"' EXIT
  {
    echo "$QV_SBINDIR/instance-remover"
    echo "$QV_MANDIR/man8/instance-remover.8.gz"
    echo "$QV_PLUGIN_DIR/branchtally.so"
    echo "$QV_MANDIR/man5/branchtally.5.gz"
    echo "$QV_MANDIR/man5/branchtally-overlay.5.gz"
    # the overlay is built where the slapd source was there for it; the
    # packages (no build directory given) always carry it
    if [ -z "${QV_BUILD_DIR:-}" ] || [ -f "$QV_BUILD_DIR/plugins/branchtally/overlay/branchtally-overlay.so" ]; then
      echo "$QV_PLUGIN_DIR/branchtally-overlay.so"
    fi
    if [ "${QV_HAS_CHECK:-0}" = 1 ]; then
      echo "$QV_SBINDIR/branchtally-check"
      echo "$QV_MANDIR/man8/branchtally-check.8.gz"
    fi
    echo "$QV_DATADIR/quorvane/schema/branchtally.schema"
    echo "$QV_DATADIR/quorvane/schema/branchtally.ldif"
    echo "$QV_LIBDIR/libquorvane-setup.a"
    echo "$QV_LIBDIR/pkgconfig/quorvane-setup.pc"
    echo "$cmakedir/QuorvaneSetupConfig.cmake"
    echo "$cmakedir/QuorvaneSetupConfigVersion.cmake"
    echo "$cmakedir/QuorvaneSetupTargets.cmake"
    echo "$cmakedir/QuorvaneSetupTargets-$config.cmake"
    for pkg in quorvane-instance-remover quorvane-branchtally libquorvane-setup-dev; do
      echo "$QV_DATADIR/doc/$pkg/copyright"
      echo "$QV_DATADIR/doc/$pkg/changelog.gz"
    done
    # Every header of the library but those private to it or to its tests.
    (cd "$QV_SOURCE_DIR" && find setup -name '*.h' ! -name '*Internal.h' ! -name '*Seam.h') |
      sed "s|^|$QV_INCLUDEDIR/quorvane/|"
  } | while read -r p; do under_prefix "$p"; done | sort > "$expected"
  find "$QV_ROOT" \( -type f -o -type l \) | sort > "$actual"
  diff -u "$expected" "$actual" || fail "installed files differ from the documented layout (- missing, + unexpected)"

  [ -x "$(under_prefix "$QV_SBINDIR/instance-remover")" ] || fail "instance-remover is not executable"
  for gz in "$QV_ROOT"$QV_PREFIX/"$QV_MANDIR"/man*/*.gz "$QV_ROOT"$QV_PREFIX/"$QV_DATADIR"/doc/*/changelog.gz; do
    gzip -t "$gz" || fail "$gz is not gzip data"
  done
  # The installed plug-in is stripped; its signature block must still hold the
  # digest of the installed bytes.
  lib=$(under_prefix "$QV_PLUGIN_DIR/branchtally.so")
  marker='StArT Of PlUgIn SiGnAtUrE:Subtree Entry Counter,QVSubtreeEntryCounterPostOp_Init'
  block=$(LC_ALL=C grep -obUaF "$marker" "$lib" | cut -d: -f1)
  copy=$(mktemp); trap 'rm -f "$expected" "$actual" "$copy"' EXIT
  cp "$lib" "$copy"
  stored=$(dd if="$lib" bs=1 skip=$((block + 204)) count=20 status=none | od -An -tx1 | tr -d ' \n')
  head -c 4120 /dev/zero | dd of="$copy" bs=1 seek=$((block + 204)) conv=notrunc status=none
  computed=$(openssl dgst -sha1 -binary "$copy" | od -An -tx1 | tr -d ' \n')
  [ "$stored" = "$computed" ] || fail "installed plug-in's digest $stored is not that of its bytes ($computed)"
  ;;

headers)
  # Each installed header alone in its own translation unit.
  inc=$(under_prefix "$QV_INCLUDEDIR")/quorvane
  deps=$(pkg-config --cflags ldap lber icu-uc)
  work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
  (cd "$inc" && find setup -name '*.h' | sort) > "$work/list"
  [ -s "$work/list" ] || fail "no headers installed below $inc"
  export inc deps work CXX=${CXX:-c++}
  # shellcheck disable=SC2016
  xargs -P 4 -I{} sh -c '
    tu=$work/$(echo "$1" | tr / _).cpp
    printf "#include \"%s\"\n" "$1" > "$tu"
    $CXX -std=c++17 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$inc" $deps "$tu" 2> "$tu.err" ||
      { echo "== $1 does not compile on its own:"; cat "$tu.err"; exit 1; }' _ {} < "$work/list" ||
    fail "a public header does not compile alone"
  echo "$(wc -l < "$work/list") headers compile on their own"
  ;;

pkgconfig)
  work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
  export PKG_CONFIG_PATH=$(under_prefix "$QV_LIBDIR")/pkgconfig PKG_CONFIG_SYSROOT_DIR=$QV_ROOT
  flags=$(pkg-config --cflags --libs quorvane-setup) || fail "pkg-config does not find quorvane-setup"
  ${CXX:-c++} -std=c++17 -o "$work/consumer" "$here/consumer/consumer.cpp" $flags || fail "consumer does not build"
  answer_file "$work/a.inf"
  out=$("$work/consumer" "$work/a.inf") || fail "consumer failed"
  [ "$out" = "$consumer_expect" ] || fail "consumer printed: $out"
  # Installed under another prefix than the configured one, the file names that one.
  cmake --install "$QV_BUILD_DIR" --component dev --prefix "$work/elsewhere" >/dev/null
  unset PKG_CONFIG_SYSROOT_DIR
  export PKG_CONFIG_PATH=$(find "$work/elsewhere" -name quorvane-setup.pc -printf '%h')
  flags=$(pkg-config --cflags --libs quorvane-setup) || fail "pkg-config does not find the relocated file"
  case $flags in *"-I$work/elsewhere/"*) ;; *) fail "relocated pkg-config file points elsewhere: $flags" ;; esac
  ${CXX:-c++} -std=c++17 -o "$work/consumer2" "$here/consumer/consumer.cpp" $flags || fail "consumer does not build"
  [ "$("$work/consumer2" "$work/a.inf")" = "$consumer_expect" ] || fail "relocated consumer failed"
  ;;

cmake)
  work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
  cmake -S "$here/consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$QV_ROOT$QV_PREFIX" \
        ${CXX:+-DCMAKE_CXX_COMPILER="$CXX"} >/dev/null || fail "find_package(QuorvaneSetup) failed"
  cmake --build "$work/build" >/dev/null || fail "consumer does not build"
  answer_file "$work/a.inf"
  out=$("$work/build/consumer" "$work/a.inf") || fail "consumer failed"
  [ "$out" = "$consumer_expect" ] || fail "consumer printed: $out"
  ;;

man)
  # Every page renders, and groff has nothing to warn about.
  for page in instance-remover.8 branchtally.5; do
    [ -f "$QV_SOURCE_DIR/man/$page" ] || fail "man/$page is missing"
  done
  err=$(mktemp); trap 'rm -f "$err"' EXIT
  for page in "$QV_SOURCE_DIR"/man/*.[0-9]; do
    out=$(MANWIDTH=80 man --warnings -l "$page" 2> "$err") || fail "man -l $page failed"
    [ ! -s "$err" ] || { cat "$err" >&2; fail "$page renders with warnings"; }
    name=$(basename "$page"); name=${name%.*}
    echo "$out" | grep -Eq "^ +$name +- " || fail "$page's NAME line does not name $name"
  done
  ;;
*) fail "unknown command $cmd" ;;
esac
