#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the packages that package_test.sh built into OUT into a fresh
# Debian 12 chroot made by debootstrap: the desktop program and the
# command-line tool are used there, then purged, and nothing of them may be
# left; then tessary-cli is installed alone, and no Qt package may come with
# it.
#
#   package_chroot_test.sh OUT
#
# It needs root and a Debian mirror (TESSARY_DEBIAN_MIRROR, by default
# deb.debian.org); without either it is skipped (exit 77) with the reason.
set -euo pipefail
out=$1
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: debootstrap and chroot need root"
  exit 77
fi
mirror=${TESSARY_DEBIAN_MIRROR:-http://deb.debian.org/debian}
if ! python3 - "$mirror/dists/bookworm/Release" <<'EOF' 2>/dev/null; then
import sys, urllib.request
urllib.request.urlopen(sys.argv[1], timeout=15).read(1)
EOF
  echo "skipped: the Debian mirror $mirror cannot be reached (set TESSARY_DEBIAN_MIRROR to another)"
  exit 77
fi
for tool in debootstrap chroot dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
debs=("$out"/tessary_*.deb "$out"/tessary-cli_*.deb "$out"/tessary-data_*.deb)
for d in "${debs[@]}"; do
  [ -f "$d" ] || { echo "FAIL: no package $d (install.package builds them)" >&2; exit 1; }
done
# The packages as the chroot sees them.
gui_deb=/tmp/debs/${debs[0]##*/} cli_deb=/tmp/debs/${debs[1]##*/} data_deb=/tmp/debs/${debs[2]##*/}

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
apt_in_root() {
  in_root env DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o Dpkg::Use-Pty=0 "$@" >>"$work/apt.log" 2>&1 ||
    { tail -30 "$work/apt.log" >&2; return 1; }
}

started=$(date +%s)
echo "debootstrap bookworm from $mirror ..."
if ! debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
  tail -20 "$work/debootstrap.log" >&2
  echo "FAIL: debootstrap" >&2
  exit 1
fi
echo "debootstrap took $(($(date +%s) - started)) s"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mkdir -p "$root/tmp/debs"
cp "${debs[@]}" "$root/tmp/debs/"
apt_in_root update || { echo "FAIL: apt-get update" >&2; exit 1; }

# --- Both programs --------------------------------------------------------
if ! apt_in_root install "$gui_deb" "$cli_deb" "$data_deb"; then
  echo "FAIL: apt-get install of the packages" >&2
  exit 1
fi
echo "install of all three took $(($(date +%s) - started)) s from the start"
version=$(dpkg-deb --field "${debs[0]}" Version)
out_v=$(in_root tessary-cli --version) || fail "tessary-cli --version"
[ "$out_v" = "tessary-cli $version" ] || fail "tessary-cli --version printed \"$out_v\""
# Without a display: help and version answer, nothing aborts.
out_v=$(in_root tessary --version 2>&1) || fail "tessary --version without a display: $out_v"
[ "$out_v" = "tessary $version" ] || fail "tessary --version printed \"$out_v\""
in_root tessary --help | grep -q '^Usage: tessary' || fail "tessary --help without a display"
# The libraries opened on first use came with the dependencies: a folder
# read with the import scheme runs the converter helper and its plug-in.
mkdir -p "$root/tmp/disk/Web"
printf '<html><body><p>Hello from the chroot</p></body></html>\n' >"$root/tmp/disk/Web/page.htm"
in_root tessary-cli --db /tmp/db --yes add --name Chroot --import default /tmp/disk >/dev/null ||
  fail "tessary-cli add --import default"
body=$(in_root tessary-cli --db /tmp/db body 1 /Web/page.htm) || fail "tessary-cli body"
[[ $body == *"Hello from the chroot"* && $body != *"<p>"* ]] || fail "the stored body is \"$body\""
mkdir -m 700 -p "$root/tmp/run"
# Started directly (not through the in_root function), so that the process
# killed below is the program itself.
chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
  XDG_RUNTIME_DIR=/tmp/run tessary --db /tmp/db >"$work/gui.log" 2>&1 &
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

# --- Purged, nothing of them is left (their dependencies go too) ----------
check_gone() {
  local package path
  for package in "$@"; do
    if in_root dpkg -s "$package" >/dev/null 2>&1; then fail "dpkg still knows $package"; fi
  done
  for deb in "${debs[@]}"; do
    while IFS= read -r path; do
      if [ -e "$root/$path" ] || [ -L "$root/$path" ]; then fail "left after purging: $path"; fi
    done < <(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print substr($6, 2) }')
  done
  for path in /usr/share/tessary /usr/lib/tessary /usr/share/doc/tessary /usr/share/doc/tessary-cli; do
    if [ -e "$root$path" ]; then fail "left after purging: $path"; fi
  done
}
apt_in_root purge --autoremove tessary tessary-cli tessary-data || fail "apt-get purge"
check_gone tessary tessary-cli tessary-data
# What the user's catalogue and settings hold is the user's: it stays.
[ -d "$root/tmp/db" ] || fail "purging removed the user's catalogue"

# --- The command-line tool alone: no Qt ------------------------------------
apt_in_root install "$cli_deb" "$data_deb" ||
  fail "apt-get install of tessary-cli alone"
qt=$(in_root dpkg-query -W -f='${Package}\n' | grep -i 'qt' || true)
[ -z "$qt" ] || fail "installing tessary-cli brought Qt: $qt"
if in_root dpkg -s tessary >/dev/null 2>&1; then fail "installing tessary-cli brought the desktop program"; fi
in_root tessary-cli --db /tmp/db disks | grep -q Chroot || fail "tessary-cli alone cannot read the catalogue"
apt_in_root purge --autoremove tessary-cli tessary-data || fail "apt-get purge of tessary-cli"
check_gone tessary-cli tessary-data

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed into a fresh Debian 12, used, purged without a trace, and tessary-cli alone brings no Qt" \
     "($(($(date +%s) - started)) s)"
