#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 chroot made by
# debootstrap, uses what it installed there, and removes and purges it,
# checking that nothing of it is left. It needs root and Debian's package
# mirror, and takes a few minutes, so it runs only when asked:
#
#   TESSARY_CHROOT_TEST=1 package_chroot_test.sh BUILD_DIR HAS_GUI(0|1)
#
# (TESSARY_DEBIAN_MIRROR picks another mirror.) Exit status 77: not asked,
# or not root.
set -euo pipefail
build=$1 gui=$2
if [ -z "${TESSARY_CHROOT_TEST:-}" ]; then
  echo "skipped: set TESSARY_CHROOT_TEST=1 to install the package into a Debian 12 chroot"
  exit 77
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: a chroot needs root"
  exit 77
fi
for tool in debootstrap cpack chroot; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing" >&2; exit 1; }
done
mirror=${TESSARY_DEBIAN_MIRROR:-http://deb.debian.org/debian}

work=$(mktemp -d "${TMPDIR:-/tmp}/tessary-chroot.XXXXXX")
root=$work/root
app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  # Processes still running in the chroot (started by the package's
  # scripts or the program) keep its /proc busy.
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill "${p#/proc/}" 2>/dev/null || true
  done
  if mountpoint -q "$root/proc" 2>/dev/null; then
    umount "$root/proc" 2>/dev/null || { sleep 1; umount "$root/proc" 2>/dev/null; } || umount -l "$root/proc"
  fi
  # Never delete through a mount that is still there.
  if ! grep -q " $root/" /proc/mounts; then rm -rf --one-file-system "$work"; fi
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

if ! (cd "$build" && cpack -G DEB --config CPackConfig.cmake -B "$work/deb" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
deb=$(ls "$work"/deb/tessary_*.deb)

echo "debootstrap bookworm from $mirror ..."
if ! debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
  tail -20 "$work/debootstrap.log" >&2
  echo "FAIL: debootstrap" >&2
  exit 1
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
name=$(basename "$deb")

echo "apt-get install ./$name ..."
if ! in_root sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/$name" \
    >"$work/install.log" 2>&1; then
  tail -30 "$work/install.log" >&2
  echo "FAIL: apt-get install of the package" >&2
  exit 1
fi

# What was installed works.
version=$(dpkg-deb --field "$deb" Version)
out=$(in_root tessary-cli --version) || fail "tessary-cli --version"
[ "$out" = "tessary-cli $version" ] || fail "tessary-cli --version printed \"$out\""
# The libraries the programs open on first use came with the package's
# dependencies.
sonames=$(sed -n 's/^#define TESSARY_LIB[A-Z]*_SONAME "\(.*\)"$/\1/p' \
  "$build/generated/core/platform/library_sonames.h")
[ -n "$sonames" ] || fail "no sonames in $build/generated/core/platform/library_sonames.h"
for soname in $sonames; do
  in_root ldconfig -p | grep -F "$soname " >/dev/null || fail "$soname did not come with the package"
done
mkdir -p "$root/tmp/disk/Web"
printf '<html><body><p>Hello from the chroot</p></body></html>\n' >"$root/tmp/disk/Web/page.htm"
in_root tessary-cli --db /tmp/db --yes add --name Chroot --import default /tmp/disk >/dev/null ||
  fail "tessary-cli add --import default"
body=$(in_root tessary-cli --db /tmp/db body 1 /Web/page.htm) || fail "tessary-cli body"
[[ $body == *"Hello from the chroot"* && $body != *"<p>"* ]] || fail "the stored body is \"$body\""
if [ "$gui" = 1 ]; then
  out=$(in_root env QT_QPA_PLATFORM=offscreen tessary --version 2>/dev/null) || fail "tessary --version"
  [ "$out" = "tessary $version" ] || fail "tessary --version printed \"$out\""
  mkdir -m 700 -p "$root/tmp/run"
  in_root env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/run tessary --db /tmp/db >"$work/gui.log" 2>&1 &
  app_pid=$!
  seeded=""
  for _ in $(seq 150); do
    [ -f "$root/root/.local/share/tessary/Is/default.tsy_is" ] && { seeded=1; break; }
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$seeded" ] || { cat "$work/gui.log" >&2; fail "tessary did not find /usr/share/tessary"; }
  sleep 2
  kill -0 "$app_pid" 2>/dev/null || { cat "$work/gui.log" >&2; fail "tessary ended by itself"; }
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
fi

# Removed and purged, nothing of the package is left.
if ! in_root sh -c 'dpkg -r tessary && dpkg -P tessary' >"$work/remove.log" 2>&1; then
  cat "$work/remove.log" >&2
  fail "dpkg -r / dpkg -P"
fi
in_root dpkg -s tessary >/dev/null 2>&1 && fail "dpkg still knows tessary"
while IFS= read -r path; do
  [ -e "$root/$path" ] || [ -L "$root/$path" ] && fail "left after removal: $path"
done < <(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print substr($6, 2) }')
for dir in /usr/share/tessary /usr/lib/tessary; do
  [ -e "$root$dir" ] && fail "left after removal: $dir"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "$name installs into a fresh Debian 12, works there, and is removed cleanly"
