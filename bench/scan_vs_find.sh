#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Scanning speed against the standard tools on the same warm tree:
#   tessary-cli add ROOT          vs  find ROOT -printf '%s %T@ %m %p\n'
#   tessary-cli add --crc ROOT    vs  cksum over the same files
# Builds a synthetic tree of 200,000 files in 10,000 folders (once), then
# prints the best of three runs of each command and the ratios.
#
# Usage: bench/scan_vs_find.sh [BUILD_DIR] [TREE_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
tree=${2:-${TMPDIR:-/tmp}/tessary-scan-tree}
cli="$build/bin/tessary-cli"
[ -x "$cli" ] || { echo "build tessary-cli first (scripts/build)" >&2; exit 1; }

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
    with open(os.path.join(folder, "file_%06d.dat" % i), "wb") as f:
        f.write(os.urandom(size) if size < 5000 else b"x" * size)
open(os.path.join(root, ".complete"), "w").close()
PY
fi

best() {  # best wall time in seconds of three runs of "$@", output to a pipe
  local best_t=""
  for _ in 1 2 3; do
    local s e t
    s=$(date +%s.%N)
    "$@" | cat > /dev/null
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if [ -z "$best_t" ] || [ "$(echo "$t < $best_t" | bc -l)" = 1 ]; then best_t=$t; fi
  done
  echo "$best_t"
}

add_once() {  # a fresh database each run, so every run scans the whole tree
  local db
  db=$(mktemp -d)
  "$cli" --db "$db" --yes add "$@" "$tree"
  rm -rf "$db"
}

# Warm the page cache.
find "$tree" -type f -print0 | xargs -0 cat > /dev/null

t_find=$(best find "$tree" -printf '%s %T@ %m %p\n')
t_add=$(best add_once --new)
t_cksum=$(best sh -c "find '$tree' -type f -print0 | xargs -0 cksum")
t_add_crc=$(best add_once --new --crc)

printf 'find -printf        %8.3f s\n' "$t_find"
printf 'tessary-cli add     %8.3f s   ratio %.2f (target <= 1.0)\n' "$t_add" "$(echo "$t_add / $t_find" | bc -l)"
printf 'cksum               %8.3f s\n' "$t_cksum"
printf 'tessary-cli add --crc %6.3f s   ratio %.2f (target <= 1.2)\n' "$t_add_crc" "$(echo "$t_add_crc / $t_cksum" | bc -l)"
