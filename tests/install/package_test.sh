#!/usr/bin/env bash
# Builds the Debian package from the build folder into a temporary folder and
# checks it without installing it: its contents, the dependencies
# dpkg-shlibdeps computed, and lintian (no error, no warning).
#
#   package_test.sh BUILD_DIR HAS_GUI(0|1)
set -euo pipefail
build=$1 gui=$2
for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/tessary-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! (cd "$build" && cpack -G DEB --config CPackConfig.cmake -B "$work" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
deb=$(ls "$work"/tessary_*.deb)

# Contents: everything below /usr, the programs, the program folder and its
# links into /usr/lib/tessary, and the freedesktop files.
dpkg-deb --contents "$deb" | awk '{ print $6 ($7 == "->" ? " -> " $8 : "") }' >"$work/contents"
grep -v '^\./usr/' "$work/contents" | grep -v '^\./$' && fail "files outside /usr"
want=(
  ./usr/bin/tessary-cli ./usr/lib/tessary/tessary-convert
  "./usr/share/tessary/tessary-convert -> ../../lib/tessary/tessary-convert"
  "./usr/share/tessary/Is/htmstrip.so -> ../../../lib/tessary/Is/htmstrip.so"
  ./usr/lib/tessary/Is/htmstrip.so ./usr/share/tessary/Lng/English.lng
  ./usr/share/tessary/help/index.html ./usr/share/applications/tessary.desktop
  ./usr/share/icons/hicolor/scalable/apps/tessary.svg ./usr/share/icons/hicolor/256x256/apps/tessary.png
  ./usr/share/metainfo/org.tessary.Tessary.metainfo.xml ./usr/share/man/man1/tessary-cli.1.gz
  ./usr/share/bash-completion/completions/tessary-cli ./usr/share/doc/tessary/copyright
)
[ "$gui" = 1 ] && want+=(./usr/bin/tessary ./usr/share/man/man1/tessary.1.gz)
for w in "${want[@]}"; do grep -qxF -- "$w" "$work/contents" || fail "the package lacks $w"; done
grep -q '\.keep$' "$work/contents" && fail "the package holds a .keep file"

# The dependencies are those of the libraries the programs link, and of those
# they open on first use (libarchive, libcurl, libtiff, libgsf).
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libc6 libarchive13 libcurl4 libtiff6 libgsf-1-114 libudev1 libutf8proc2 libdeflate0 zlib1g; do
  [[ $depends == *"$lib "* || $depends == *"$lib," || $depends == *"$lib" ]] || fail "Depends lacks $lib: $depends"
done
if [ "$gui" = 1 ]; then
  [[ $depends == *libqt6widgets6* && $depends == *libqt6svg6* ]] || fail "Depends lacks Qt: $depends"
fi
[ "$(dpkg-deb --field "$deb" Package)" = tessary ] || fail "the package is not named tessary"

# lintian: no error and no warning.
if ! lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
  grep -v 'root privileges' "$work/lintian.log" >&2
  fail "lintian"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "$(basename "$deb"): contents, dependencies and lintian are sound"
