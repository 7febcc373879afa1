#!/usr/bin/env bash
# Runs every benchmark and prints a table of ratios against the standard tools.
# The restore, backup and copy rows run on both data sets, bench.t and shop.
#   bench/run.sh            all rows
#   bench/run.sh export     only bench/bench_export*.sh
#   BENCH_PAIRS=1 bench/run.sh restore    one pair of measurements a row
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/common.sh"

"$root/scripts/install-deps.sh"
BUILD_DIR="$root/build-bench" BUILD_TYPE=Release "$root/scripts/build.sh" -DKEELVAULT_BUILD_TESTS=OFF

bench_servers_start
trap bench_servers_stop EXIT
bench_make_db
bench_make_shop_db
rm -rf "$BENCH_RESULTS" "$BENCH_STATE/checksums"

echo "| benchmark | ours (median) | standard tool (median) | ratio | our peak memory | goal |"
echo "|---|---|---|---|---|---|"
for row in "$root"/bench/bench_${1:-}*.sh; do
  [ -e "$row" ] || continue
  source "$row"
done
"$root/build-bench/bench/bench_idle_tasks" 200 30
if [ "$BENCH_FAILURES" != 0 ]; then
  echo "$BENCH_FAILURES rows failed" >&2
  exit 1
fi
