#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on a fresh seed corpus; fails on
# any crash, leak, timeout or out-of-memory.
#   usage: fuzz/run.sh [SECONDS_PER_TARGET] [WORKERS_PER_TARGET] [BUILD_DIR]
# FUZZ_TARGETS picks targets (default: all); FUZZ_WORK keeps corpus and logs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-60}
workers=${2:-1}
build=$(cd "${3:-$here/../build/fuzz}" && pwd)
work=${FUZZ_WORK:-$(mktemp -d)}
mkdir -p "$work"
"$here"/make-seeds.sh "$work/seeds"

status=0
for target in ${FUZZ_TARGETS:-walker_fuzz name_fuzz split_fuzz extract_fuzz escape_fuzz command_line_fuzz selection_fuzz library_fuzz}; do
  corpus="$work/corpus/$target"
  mkdir -p "$corpus" "$work/artifacts/$target"
  echo "== $target: ${seconds}s, $workers worker(s)"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192
           -artifact_prefix="$work/artifacts/$target/" -print_final_stats=1)
  ((workers > 1)) && options+=(-fork="$workers" -ignore_crashes=0)
  if ! (cd "$work" && "$build/fuzz/$target" "${options[@]}" "$corpus" "$work/seeds/$target" \
          >"$work/$target.log" 2>&1); then
    echo "!! $target failed; artifacts in $work/artifacts/$target, log $work/$target.log"
    tail -30 "$work/$target.log"
    status=1
  fi
  grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb|.*cov: [0-9]+)' \
    "$work/$target.log" | tail -3 || true
done
exit $status
