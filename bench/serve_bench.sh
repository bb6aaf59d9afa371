#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The web view under load: tessary-cli serve over the name index benchmark's
# catalogue (1,000 disks x 10,000 files with their name indexes and the name
# summary), wrk on the loopback. Prints, with the machine's load:
#   rare     the rare fragment (85 hits; the API's first page of 50) and a
#            fragment with one hit, 50 connections: latency percentiles and
#            requests per second; the same search as the HTML page
#   common   a common fragment's first page (about 400,000 hits), alone and
#            with 50 connections, in the order found and sorted by name (a
#            sort gathers the first 10,000)
#   memory   the server's peak resident memory, and the growth it keeps
#
# Usage: bench/serve_bench.sh [BUILD_DIR] [THREADS] [SECONDS]
# The catalogue is made (once) by bench_search_bench and the name index
# bench's build part, in TMPDIR (TESSARY_SEARCH_BENCH_DIR for the first).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
threads=${2:-4}
seconds=${3:-20}
cli="$build/bin/tessary-cli"
[ -x "$cli" ] || { echo "build tessary-cli first (scripts/build)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is missing (scripts/setup installs it)" >&2; exit 1; }
tmp=${TMPDIR:-/tmp}
db=$tmp/tessary-name-index-bench/DB
if [ ! -f "$db/ni_all.idx" ]; then
  echo "Making the catalogue and its indexes (once) ..." >&2
  "$build/bin/bench_search_bench" --benchmark_filter=NONE >/dev/null
  TESSARY_NAME_INDEX_BENCH_PARTS=build "$build/bin/bench_name_index_bench" >/dev/null
fi
work=$(mktemp -d "$tmp/tessary-serve-bench.XXXXXX")
export HOME=$work XDG_CONFIG_HOME=$work/config
"$cli" --db "$db" --ini "$work/tessary.ini" serve --listen 127.0.0.1:0 --threads "$threads" \
  >"$work/url" 2>"$work/log" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/url" ] && break; sleep 0.1; done
url=$(head -1 "$work/url")
[ -n "$url" ] || { cat "$work/log" >&2; exit 1; }

load() { cut -d' ' -f1-3 /proc/loadavg; }
rss() { grep -E "^$1:" "/proc/$server/status" | tr -s ' ' | cut -d' ' -f2; }
# wrk's percentiles and rate, on one line.
run() {
  local label=$1 connections=$2 path=$3
  local out
  out=$(wrk -t"$(( connections < 4 ? connections : 4 ))" -c"$connections" -d"${seconds}s" --timeout 10s \
        --latency "$url${path#/}")
  local p50 p99 rate errors
  p50=$(awk '$1=="50%"{print $2}' <<<"$out")
  p99=$(awk '$1=="99%"{print $2}' <<<"$out")
  rate=$(awk '/^Requests\/sec/{print $2}' <<<"$out")
  errors=$(grep -E "Non-2xx|Socket errors" <<<"$out" | tr -s ' ' || true)
  printf "  %-44s %3d conn  median %9s  p99 %9s  %9s req/s %s\n" "$label" "$connections" "$p50" "$p99" "$rate" "$errors"
}

warm() { for _ in 1 2 3; do curl -s -o /dev/null "$url${1#/}"; done; }
for p in "api/search?q=kwyjibo" "api/search?q=kwyjibo%2075" "search?q=kwyjibo" "api/search?q=photo" \
         "api/search?q=photo&sort=name"; do warm "$p"; done
base_rss=$(rss VmRSS)

echo "== rare (threads $threads, load $(load))"
run "rare fragment kwyjibo, API, first page" 50 "/api/search?q=kwyjibo"
run "one hit \"kwyjibo 75\", API" 50 "/api/search?q=kwyjibo%2075"
run "rare fragment kwyjibo, HTML page" 50 "/search?q=kwyjibo"
echo "== common (load $(load))"
run "common fragment photo, first page" 1 "/api/search?q=photo"
run "common fragment photo, first page" 50 "/api/search?q=photo"
run "common fragment photo, sorted by name" 1 "/api/search?q=photo&sort=name"
run "common fragment photo, sorted by name" 50 "/api/search?q=photo&sort=name"
echo "== memory"
printf "  peak %s kB resident; %s kB after the warm-up, %s kB at the end\n" "$(rss VmHWM)" "$base_rss" "$(rss VmRSS)"
