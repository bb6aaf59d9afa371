#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages the Debian way (dpkg-buildpackage -us -uc -b on
# a clean copy of the source) into OUT and checks them without installing
# them: what each package holds, their dependencies (no Qt for the
# command-line tool), lintian --pedantic with every tag shown, the hardening
# of every program and plug-in, and stb_image linked rather than compiled
# in. The chroot and reproducibility tests use the packages left in OUT.
#
#   package_test.sh SOURCE_DIR OUT
#
# The build is made without ccache, as a distribution's build daemon makes
# it; DEB_BUILD_OPTIONS=parallel=N follows the machine's cores.
set -euo pipefail
source_dir=$1 out=$2
for tool in dpkg-buildpackage dpkg-deb lintian hardening-check readelf; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/install/package_build.sh
. "$here/package_build.sh"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$out"
mkdir -p "$out"
started=$(date +%s)
Build_Packages "$source_dir" "$out/build" || exit 1
echo "dpkg-buildpackage took $(($(date +%s) - started)) s"
mv "$out"/build/*.deb "$out"/build/*.changes "$out"/build/*.buildinfo "$out/"
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
deb() { echo "$out/${1}_${version}_${2:-$arch}.deb"; }
for p in tessary tessary-cli tessary-dbgsym tessary-cli-dbgsym; do
  [ -f "$(deb "$p")" ] || fail "no package $p"
done
[ -f "$(deb tessary-data all)" ] || fail "no package tessary-data"
[ "$failures" -eq 0 ] || exit 1

# --- What each package holds --------------------------------------------
contents() { dpkg-deb --contents "$1" | awk '{ print $6 ($7 == "->" ? " -> " $8 : "") }'; }
expect() {
  local package=$1; shift
  local listing
  listing=$(contents "$(deb "$package" "${arch_of[$package]}")")
  local w
  for w in "$@"; do grep -qxF -- "$w" <<<"$listing" || fail "$package lacks $w"; done
}
declare -A arch_of=([tessary]=$arch [tessary-cli]=$arch [tessary-data]=all)
expect tessary ./usr/bin/tessary ./usr/share/applications/org.tessary.tessary.desktop \
  ./usr/share/metainfo/org.tessary.tessary.metainfo.xml ./usr/share/mime/packages/org.tessary.tessary.xml \
  ./usr/share/icons/hicolor/scalable/apps/tessary.svg ./usr/share/icons/hicolor/256x256/apps/tessary.png \
  ./usr/share/man/man1/tessary.1.gz ./usr/share/doc/tessary/copyright \
  ./usr/share/tessary/Plugins/disk_notes.ini \
  "./usr/share/tessary/Plugins/disk_notes.so -> ../../../lib/tessary/Plugins/disk_notes.so"
expect tessary-cli ./usr/bin/tessary-cli ./usr/lib/tessary/tessary-convert ./usr/lib/tessary/Is/htmstrip.so \
  ./usr/lib/tessary/Plugins/disk_notes.so \
  "./usr/share/tessary/tessary-convert -> ../../lib/tessary/tessary-convert" \
  "./usr/share/tessary/Is/htmstrip.so -> ../../../lib/tessary/Is/htmstrip.so" \
  ./usr/share/man/man1/tessary-cli.1.gz ./usr/share/bash-completion/completions/tessary-cli
expect tessary-data ./usr/share/tessary/Lng/English.lng ./usr/share/tessary/Lng/German.lng \
  ./usr/share/tessary/Is/default.tsy_is ./usr/share/tessary/help/index.html ./usr/share/tessary/Ico/tessary.svg
# Every file is in exactly one package, and nothing lies outside /usr.
all=$(for p in tessary tessary-cli; do contents "$(deb "$p")"; done; contents "$(deb tessary-data all)")
dupes=$(grep -v '/$' <<<"$all" | grep -v '/usr/share/doc/' | sort | uniq -d)
[ -z "$dupes" ] || fail "files in two packages: $dupes"
outside=$(grep -v '^\./usr/' <<<"$all" | grep -vx '\./' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"

# --- Dependencies --------------------------------------------------------
field() { dpkg-deb --field "$1" "$2"; }
gui_depends=$(field "$(deb tessary)" Depends)
cli_depends=$(field "$(deb tessary-cli)" Depends)
has() { [[ ", $1," == *", $2 "* || ", $1," == *", $2,"* ]]; }
for lib in libc6 libcurl4 libtiff6 libgsf-1-114 libnettle8 libudev1 libutf8proc2 libdeflate0 zlib1g libstb0 libfuse3-3 \
           libjpeg62-turbo libmicrohttpd12 libargon2-1; do
  has "$cli_depends" "$lib" || fail "tessary-cli does not depend on $lib: $cli_depends"
done
has "$cli_depends" tessary-data || fail "tessary-cli does not depend on tessary-data"
if [[ $cli_depends == *qt* || $cli_depends == *Qt* ]]; then fail "tessary-cli depends on Qt: $cli_depends"; fi
[ "$(field "$(deb tessary-cli)" Recommends)" = fuse3 ] || fail "tessary-cli does not recommend fuse3"
for lib in libqt6widgets6 libqt6dbus6 libqt6svg6 tessary-cli tessary-data; do
  has "$gui_depends" "$lib" || fail "tessary does not depend on $lib: $gui_depends"
done
[ "$(field "$(deb tessary-data all)" Architecture)" = all ] || fail "tessary-data is not Architecture: all"

# --- Programs: hardened, no copy of stb_image -----------------------------
unpacked=$out/unpacked
for p in tessary tessary-cli; do dpkg-deb -x "$(deb "$p")" "$unpacked"; done
elves=("$unpacked/usr/bin/tessary" "$unpacked/usr/bin/tessary-cli" "$unpacked/usr/lib/tessary/tessary-convert"
       "$unpacked"/usr/lib/tessary/Is/*.so "$unpacked"/usr/lib/tessary/Plugins/*.so)
for elf in "${elves[@]}"; do
  # Control-flow protection cannot show: Debian 12's C start files carry
  # no CET property, so the linker drops it from every program (the code
  # is built with -fcf-protection all the same). The HTML converter's
  # calls have no size the compiler knows, so none is fortified (lintian's
  # override says the same).
  options=(--nocfprotection)
  case $elf in */htmstrip.so) options+=(--nofortify) ;; esac
  if ! hardening-check --quiet "${options[@]}" "$elf" >"$out/hardening.log" 2>&1; then
    cat "$out/hardening.log" >&2
    fail "hardening-check ${elf#"$unpacked"}"
  fi
done
# stb_image is the distribution's libstb, opened on first use like the other
# picture libraries (the package depends on libstb0, above): no copy of it.
for program in tessary tessary-cli; do
  readelf -sW --dyn-syms "$unpacked/usr/bin/$program" | awk '$7 != "UND"' | grep -q ' stbi_' &&
    fail "$program holds a copy of stb_image"
done

# --- lintian: nothing to report that is not overridden with a reason -----
if ! lintian --pedantic -I -E --fail-on error,warning,info,pedantic,experimental --tag-display-limit 0 \
    "$out/tessary_${version}_${arch}.changes" >"$out/lintian.log" 2>&1; then
  grep -v 'root privileges' "$out/lintian.log" >&2
  fail "lintian"
fi
grep -v 'root privileges' "$out/lintian.log" | grep -q . && { cat "$out/lintian.log" >&2; fail "lintian said something"; }

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "the packages are built, hold what they should, depend on what they need and pass lintian and hardening-check"
