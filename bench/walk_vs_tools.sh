#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Reading a disk against the tools a user would pick instead, side by side on
# the same warm tree, every command pinned to the same cores:
#   tessary-cli add ROOT                   (a new disk each run)
#   find ROOT -xdev -printf '%p %s %T@\n'  (names, sizes and dates)
#   ncdu -o - -x ROOT                      (its export: every entry stat'ed)
#   fdfind -j2 -H -I -u --size +0b         (two threads; the size filter makes
#     --changed-before 2999-01-01 . ROOT    it read every file's size and date)
#   du -s ROOT
# over /usr and over a synthetic tree of 200,000 files in 10,000 folders
# (made once, of the shape bench/scan_vs_find.sh makes, the files sparse),
# then tessary-cli add on
# one core, against BASELINE_CLI (an older build) when it is given.
#
# A tool that is not installed is left out of the comparison (Debian:
# findutils, ncdu, fd-find, coreutils; hyperfine times the runs when it is
# installed, else each command's best of RUNS runs is taken). The walk uses
# one thread per core (at most four) but only one on a rotating or optical
# disk (a virtual disk that says it rotates is not taken for one);
# TESSARY_WALK_THREADS sets the number by hand.
#
# Usage: bench/walk_vs_tools.sh [BUILD_DIR] [TREE_DIR]
# Environment: CPUS (default "0,1"), RUNS (default 5), ROOTS (default
# "/usr TREE"), BASELINE_CLI.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
tree=${2:-${TMPDIR:-/tmp}/tessary-walk-tree}
cli="$build/bin/tessary-cli"
cpus=${CPUS:-0,1}
runs=${RUNS:-5}
[ -x "$cli" ] || { echo "build tessary-cli first (scripts/build)" >&2; exit 1; }
have() { command -v "$1" >/dev/null 2>&1; }
have taskset || { echo "taskset is missing (util-linux)" >&2; exit 1; }
for tool in ncdu fdfind hyperfine; do
  have "$tool" || echo "note: $tool is not installed: left out" >&2
done

if [ ! -f "$tree/.complete" ]; then
  echo "Building the tree in $tree ..." >&2
  rm -rf "$tree"
  mkdir -p "$tree"
  python3 - "$tree" <<'PY'
import os, sys, random
root = sys.argv[1]
random.seed(7)
folders = []
for i in range(10000):
    parent = root if i < 100 else folders[random.randrange(len(folders))]
    path = os.path.join(parent, "folder_%05d" % i)
    os.mkdir(path)
    folders.append(path)
for i in range(200000):
    folder = folders[i % len(folders)]
    size = random.choice([0, 100, 1000, 4096, 20000, 100000])
    # Sparse: the sizes are what a walk reads, not the bytes.
    fd = os.open(os.path.join(folder, "file_%06d.dat" % i), os.O_WRONLY | os.O_CREAT, 0o644)
    os.ftruncate(fd, size)
    os.close(fd)
open(os.path.join(root, ".complete"), "w").close()
PY
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A fresh catalogue each run, so that every run reads the whole tree.
cat > "$work/add" <<EOF
#!/bin/sh
db=\$(mktemp -d)
"\$1" --db "\$db" --yes add --new --name Bench "\$2" >/dev/null
status=\$?
rm -rf "\$db"
exit \$status
EOF
chmod +x "$work/add"

# Seconds of "$@" pinned to the cores $pin: hyperfine's median, or the best
# of the runs.
pin=$cpus
seconds() {
  local script="$work/run.sh"
  { echo '#!/bin/sh'; printf 'exec taskset -c %s' "$pin"; printf ' %q' "$@"; echo ' >/dev/null 2>&1'; } >"$script"
  chmod +x "$script"
  if have hyperfine; then
    hyperfine -N -w 1 -r "$runs" -i --export-json "$work/h.json" -- "$script" >/dev/null 2>&1
    python3 -c 'import json,sys; print("%.4f" % json.load(open(sys.argv[1]))["results"][0]["median"])' "$work/h.json"
    return
  fi
  local best=""
  "$script" || true
  for _ in $(seq "$runs"); do
    local s e t
    s=$(date +%s.%N)
    "$script" || true
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

row() {  # label seconds [reference seconds]
  if [ -n "${3:-}" ]; then
    printf '%-44s %8.3f s   tessary-cli add / this: %.2f\n' "$1" "$2" "$(echo "$3 / $2" | bc -l)"
  else
    printf '%-44s %8.3f s\n' "$1" "$2"
  fi
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg); cores $cpus; walk threads: ${TESSARY_WALK_THREADS:-by the disk}"
for root in ${ROOTS:-/usr TREE}; do
  [ "$root" = TREE ] && root=$tree
  echo "== $root ($(find "$root" -xdev | wc -l) entries)"
  find "$root" -xdev -printf '%s' >/dev/null  # warm
  t_add=$(seconds "$work/add" "$cli" "$root")
  row "tessary-cli add" "$t_add"
  row "find -printf '%p %s %T@\\n'" "$(seconds find "$root" -xdev -printf '%p %s %T@\n')" "$t_add"
  if have ncdu; then row "ncdu -o" "$(seconds ncdu -o /dev/null -x "$root")" "$t_add"; fi
  if have fdfind; then
    row "fdfind -j2 (sizes and dates)" \
      "$(seconds fdfind -j2 -H -I -u --size +0b --changed-before 2999-01-01 . "$root")" "$t_add"
  fi
  row "du -s" "$(seconds du -s -x "$root")" "$t_add"
  pin=${cpus%%,*}
  one=$(seconds "$work/add" "$cli" "$root")
  if [ -n "${BASELINE_CLI:-}" ]; then
    base=$(seconds "$work/add" "$BASELINE_CLI" "$root")
    printf '%-44s %8.3f s   against %s: %.2f\n' "tessary-cli add on one core" "$one" "$BASELINE_CLI" \
      "$(echo "$one / $base" | bc -l)"
  else
    row "tessary-cli add on one core" "$one"
  fi
  pin=$cpus
done
