#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The long jobs over the search benchmark's catalogue (1,000 disks of
# 10,000 files, made by bench_search_bench), side by side with the tools a
# user would pick instead, every command pinned to the same cores:
#   search '*'                 vs  plocate '*' over the same paths
#                                  (time, peak memory, first line)
#   search --no-index '*.mp3'  vs  grep -F .mp3 over a flat dump of the paths
#   a fresh search with no hit vs  plocate -i (200 of each, the disks'
#                                  name indexes built)
#   check                      vs  cat of every table file
# plocate's database is built from the dump with plocate-build. A tool that
# is not installed is left out (Debian: plocate, grep, coreutils, time).
#
# Usage: bench/search_vs_plocate.sh [BUILD_DIR]
# Environment: TESSARY_SEARCH_BENCH_DIR (as bench_search_bench: default
# <tmp>/tessary-search-bench), CPUS (default "0,1"), RUNS (default 5).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
cli="$build/bin/tessary-cli"
dir=${TESSARY_SEARCH_BENCH_DIR:-${TMPDIR:-/tmp}/tessary-search-bench}
db=$dir/DB
dump=$dir/paths.txt
cpus=${CPUS:-0,1}
runs=${RUNS:-5}
[ -x "$cli" ] || { echo "build tessary-cli first (scripts/build)" >&2; exit 1; }
have() { command -v "$1" >/dev/null 2>&1; }
have taskset || { echo "taskset is missing (util-linux)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (package time)" >&2; exit 1; }
if [ ! -f "$dir/ready_1000" ]; then
  echo "Generating the catalogue in $dir (bench_search_bench) ..." >&2
  TESSARY_SEARCH_BENCH_DIR=$dir "$build/bin/bench_search_bench" --benchmark_filter=NONE >&2
fi
plocate_db=""
if have plocate && have plocate-build; then
  plocate_db=$dir/plocate.db
  if [ ! -f "$plocate_db" ] || [ "$dump" -nt "$plocate_db" ]; then
    plocate-build -p -l no "$dump" "$plocate_db"
  fi
else
  echo "note: plocate is not installed: its comparisons are left out" >&2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Best wall seconds and the peak memory (KB) of "$@" over the runs, output
# read through a pipe.
measure() {
  local best="" peak=0
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %M' -o "$work/t" taskset -c "$cpus" "$@" 2>/dev/null | cat >/dev/null
    read -r t kb <"$work/t"
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  echo "$best $peak"
}
# Milliseconds until the first line of "$@" arrives through a pipe.
first_line() {
  python3 - "$cpus" "$@" <<'PY'
import subprocess, sys, time
t0 = time.monotonic()
p = subprocess.Popen(["taskset", "-c", sys.argv[1]] + sys.argv[2:], stdout=subprocess.PIPE)
p.stdout.readline()
print("%.1f" % ((time.monotonic() - t0) * 1000))
p.stdout.read()
p.wait()
PY
}
ratio() { echo "scale=2; $1 / $2" | bc -l; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg); cores $cpus"
# The first search builds the name summary; the indexes are built once.
"$cli" --db "$db" index rebuild >/dev/null 2>&1 || true
cat "$db"/*.dat "$dump" >/dev/null

read -r t_all peak_all < <(measure "$cli" --db "$db" search '*')
printf "search '*'                 %7.3f s  peak %6d MB  first line %6s ms\n" "$t_all" $((peak_all / 1024)) \
  "$(first_line "$cli" --db "$db" search '*')"
if [ -n "$plocate_db" ]; then
  read -r t_pl peak_pl < <(measure plocate -d "$plocate_db" '*')
  printf "plocate '*'                %7.3f s  peak %6d MB  first line %6s ms   ratio %s\n" "$t_pl" \
    $((peak_pl / 1024)) "$(first_line plocate -d "$plocate_db" '*')" "$(ratio "$t_all" "$t_pl")"
fi

read -r t_mp3 _ < <(measure "$cli" --db "$db" search --no-index '*.mp3')
read -r t_grep _ < <(measure grep -F .mp3 "$dump")
printf "search --no-index '*.mp3'  %7.3f s\n" "$t_mp3"
printf "grep -F .mp3 (dump)        %7.3f s   ratio %s\n" "$t_grep" "$(ratio "$t_mp3" "$t_grep")"

if [ -n "$plocate_db" ]; then
  cat > "$work/many" <<'EOF'
#!/bin/sh
i=0
while [ $i -lt 200 ]; do "$@" >/dev/null 2>&1; i=$((i + 1)); done
EOF
  chmod +x "$work/many"
  read -r t_fresh _ < <(measure "$work/many" "$cli" --db "$db" search zqxjvw)
  read -r t_pli _ < <(measure "$work/many" plocate -d "$plocate_db" -i zqxjvw)
  printf "200 fresh searches, no hit %7.3f s\n" "$t_fresh"
  printf "200 plocate -i, no hit     %7.3f s   ratio %s\n" "$t_pli" "$(ratio "$t_fresh" "$t_pli")"
fi

read -r t_check _ < <(measure "$cli" --db "$db" check)
read -r t_cat _ < <(measure sh -c "cat '$db'/*.dat >/dev/null")
printf "check                      %7.3f s\n" "$t_check"
printf "cat of the tables          %7.3f s   ratio %s\n" "$t_cat" "$(ratio "$t_check" "$t_cat")"
