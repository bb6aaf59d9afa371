#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the packages a second time, in another folder, at another time of
# day in another time zone, locale and umask, and compares them byte for
# byte with those package_test.sh built into OUT: two builds of one commit
# must give the same packages (SOURCE_DATE_EPOCH from debian/changelog,
# -ffile-prefix-map from dpkg-buildflags).
#
#   package_reproducible_test.sh SOURCE_DIR OUT
#
# A second whole build costs as much as the first; on a machine of fewer
# than 4 cores (as CI's 2) it is skipped (exit 77) unless
# TESSARY_REPRODUCIBLE_TEST=1 asks for it.
set -euo pipefail
source_dir=$1 out=$2
cores=$(nproc)
if [ "$cores" -lt 4 ] && [ "${TESSARY_REPRODUCIBLE_TEST:-}" != 1 ]; then
  echo "skipped: a second whole package build needs 4 cores to fit the test run (this machine has $cores);" \
       "set TESSARY_REPRODUCIBLE_TEST=1 to run it anyway"
  exit 77
fi
if ! ls "$out"/*.deb >/dev/null 2>&1; then
  echo "FAIL: no packages in $out (install.package builds them)" >&2
  exit 1
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/install/package_build.sh
. "$here/package_build.sh"

second=$out/second/built/somewhere/else
rm -rf "$out/second"
started=$(date +%s)
(umask 0002 && export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 LANG=de_DE.UTF-8 &&
  Build_Packages "$source_dir" "$second") || exit 1
echo "second dpkg-buildpackage took $(($(date +%s) - started)) s"

failures=0
for first in "$out"/*.deb; do
  name=${first##*/}
  other=$second/$name
  if [ ! -f "$other" ]; then
    echo "FAIL: the second build made no $name" >&2
    failures=$((failures + 1))
    continue
  fi
  if ! cmp -s "$first" "$other"; then
    echo "FAIL: $name differs between the two builds" >&2
    failures=$((failures + 1))
    if command -v diffoscope >/dev/null; then
      diffoscope "$first" "$other" | head -60 >&2 || true
    else
      diff <(dpkg-deb -c "$first") <(dpkg-deb -c "$other") | head -20 >&2 || true
    fi
  fi
done
if [ "$failures" -gt 0 ]; then
  echo "$failures package(s) not reproducible; the second build is kept in $second" >&2
  exit 1
fi
rm -rf "$out/second"
echo "$(ls "$out"/*.deb | wc -l) packages built twice are identical"
