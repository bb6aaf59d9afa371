#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/run, the README's first command, on a folder whose listing is far
# larger than a pipe's buffer: it must end with status 0 and print its
# closing lines (a listing piped into head used to end it with SIGPIPE).
# Setup and build are stood in for (the build is the test run's own), so
# only the script's own work is tried.
#
#   run_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tessary-run-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/top/scripts" "$work/disk" "$work/tmp"
cp "$source_dir/scripts/run" "$work/top/scripts/run"
printf '#!/bin/sh\necho "setup: nothing to install"\n' >"$work/top/scripts/setup"
printf '#!/bin/sh\necho "[1/1] build: up to date"\n' >"$work/top/scripts/build"
chmod +x "$work/top/scripts/"*

# 3,000 files with long names: a listing of about 300 KB, against a pipe
# buffer of 64 KB.
long=$(printf 'n%.0s' $(seq 60))
for i in $(seq 3000); do : >"$work/disk/${long}_$i.txt"; done

set +e
env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$work/tmp" TESSARY_BUILD_DIR="$build" \
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  bash "$work/top/scripts/run" "$work/disk" >"$work/out" 2>&1
status=$?
set -e
if [ "$status" -ne 0 ]; then
  cat "$work/out" >&2
  echo "FAIL: scripts/run exited with $status" >&2
  exit 1
fi
failures=0
for want in '[1/1] build: up to date' '$ tessary-cli --db ' 'ls 1 | head' \
            '... (3000 entries in the disk' 'Database folder: ' 'start the desktop program on this catalogue'; do
  grep -qF -- "$want" "$work/out" || { echo "FAIL: the output lacks \"$want\"" >&2; failures=1; }
done
[ "$(grep -c "^file	" "$work/out")" -eq 10 ] || { echo "FAIL: not ten listing lines" >&2; failures=1; }
[ "$failures" -eq 0 ] || { cat "$work/out" >&2; exit 1; }
echo "scripts/run lists a 3000-file folder and ends with its closing lines"
