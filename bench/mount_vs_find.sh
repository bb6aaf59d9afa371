#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Walking a mounted catalogue against walking the same tree on disk:
#   find MOUNT | wc -l   vs  find TREE | wc -l
#   du -s MOUNT          vs  du -s TREE
# Builds (once) a tree of 1,000,000 files in 10 folders of 100,000 files
# each (100 folders of 10 sub-folders of 100 files), catalogues each of the
# 10 folders as a disk of one group, mounts that group with tessary-cli mount
# and prints the best of three warm runs of each command, the ratios, the
# mount's peak memory and the machine's load. The mount process and every
# command run on the same cores (CPUS, default "0,1"): the walk over the
# mount is then given what the walk over the tree is given.
#
# Usage: bench/mount_vs_find.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
work=${2:-${TMPDIR:-/tmp}/tessary-mount-bench}
cli="$build/bin/tessary-cli"
cpus=${CPUS:-0,1}
[ -x "$cli" ] || { echo "build tessary-cli first (scripts/build)" >&2; exit 1; }
command -v fusermount3 >/dev/null || { echo "fusermount3 is missing (scripts/setup installs fuse3)" >&2; exit 1; }

tree=$work/tree
db=$work/DB
mnt=$work/mnt
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_STATE_HOME=$work/home/state
mkdir -p "$HOME" "$mnt"

if [ ! -f "$work/.tree" ]; then
  echo "Building the tree in $tree (once) ..." >&2
  rm -rf "$tree" "$db" "$work/.catalogue"
  mkdir -p "$tree"
  python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
sizes = [0, 100, 1000, 4096, 20000, 100000, 3000000]
n = 0
for d in range(10):
    disk = os.path.join(root, "disk_%02d" % d)
    os.mkdir(disk)
    for a in range(100):
        folder = os.path.join(disk, "folder_%03d" % a)
        os.mkdir(folder)
        for b in range(10):
            sub = os.path.join(folder, "sub_%02d" % b)
            os.mkdir(sub)
            for f in range(100):
                path = os.path.join(sub, "file_%07d.dat" % n)
                fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o644)
                # sparse: the catalogued size without the disk space
                os.ftruncate(fd, sizes[n % len(sizes)])
                os.close(fd)
                n += 1
PY
  touch "$work/.tree"
fi
if [ ! -f "$work/.catalogue" ]; then
  echo "Cataloguing the tree in $db (once) ..." >&2
  rm -rf "$db"
  for d in "$tree"/disk_*; do
    "$cli" --db "$db" --yes add --group Bench --name "$(basename "$d")" "$d" >/dev/null
  done
  touch "$work/.catalogue"
fi

best() {  # best wall time in seconds of three runs of the shell text "$1"
  local best_t="" t s e
  for _ in 1 2 3; do
    s=$(date +%s.%N)
    taskset -c "$cpus" bash -c "$1" >/dev/null
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc)
    if [ -z "$best_t" ] || [ "$(echo "$t < $best_t" | bc)" = 1 ]; then best_t=$t; fi
  done
  echo "$best_t"
}

taskset -c "$cpus" "$cli" --db "$db" mount --group Bench "$mnt" &
mount_pid=$!
for _ in $(seq 100); do
  mountpoint -q "$mnt" && break
  sleep 0.1
done
mountpoint -q "$mnt" || { echo "the mount did not come up" >&2; exit 1; }
trap 'fusermount3 -u "$mnt" 2>/dev/null || true' EXIT
daemon=$(pgrep -n -f "tessary-cli --db $db mount" || true)

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); cores $cpus"
find_tree="find '$tree' | wc -l"
find_mnt="find '$mnt' | wc -l"
du_tree="du -s --apparent-size -B1 '$tree' | cut -f1"
du_mnt="du -s -B1 '$mnt' | cut -f1"
t_find_tree=$(best "$find_tree"); n_tree=$(bash -c "$find_tree")
t_find_mnt=$(best "$find_mnt"); n_mnt=$(bash -c "$find_mnt")
t_du_tree=$(best "$du_tree"); s_tree=$(bash -c "$du_tree")
t_du_mnt=$(best "$du_mnt"); s_mnt=$(bash -c "$du_mnt")
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

printf '%-34s %10s %12s\n' "command" "seconds" "result"
printf '%-34s %10.2f %12s\n' "find TREE | wc -l" "$t_find_tree" "$n_tree"
printf '%-34s %10.2f %12s\n' "find MOUNT | wc -l" "$t_find_mnt" "$n_mnt"
printf '%-34s %10.2f %12s\n' "du -s --apparent-size TREE (bytes)" "$t_du_tree" "$s_tree"
printf '%-34s %10.2f %12s\n' "du -s MOUNT (bytes of blocks)" "$t_du_mnt" "$s_mnt"
echo "find: mount/tree $(echo "scale=2; $t_find_mnt / $t_find_tree" | bc)x"
echo "du:   mount/tree $(echo "scale=2; $t_du_mnt / $t_du_tree" | bc)x"
if [ -n "$daemon" ] && [ -r "/proc/$daemon/status" ]; then
  echo "mount process peak memory: $(grep VmHWM "/proc/$daemon/status" | tr -s ' ' | cut -d' ' -f2-)"
fi
wait "$mount_pid" 2>/dev/null || true
