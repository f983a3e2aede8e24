#!/usr/bin/env bash
# The fuzzers' short run, as CI runs it: builds them (scripts/fuzz_build.sh)
# and runs every one for SECONDS (default 30), side by side, each from its
# committed seeds (tests/fuzz/corpus/<name>) and the corpus it grew before
# (build-fuzz/corpus/<name>). Prints one line of figures per fuzzer; fails
# when any finds a crash, a sanitizer report or a timeout, whose input is
# kept as build-fuzz/artifacts/<name>-crash-... (or -timeout-, -leak-, -oom-).
# Usage: scripts/fuzz.sh [SECONDS] [NAME...]
set -euo pipefail
seconds=${1:-30}
shift || true
source "$(dirname "$0")/fuzz_build.sh"
fuzz_build "$@" || exit 0

logs="$fuzz_build_dir/logs"
mkdir -p "$logs" "$fuzz_build_dir/artifacts"
pids=()
for name in "${fuzzers[@]}"; do
  mkdir -p "$fuzz_build_dir/corpus/$name"
  (cd "$fuzz_build_dir" && "$fuzz_dir/$name" "${fuzz_options[@]}" -max_total_time="$seconds" \
     -artifact_prefix="$fuzz_build_dir/artifacts/$name-" -print_final_stats=1 \
     "$fuzz_build_dir/corpus/$name" "$seed_dir/$name" > "$logs/$name.log" 2>&1) &
  pids+=($!)
done
failed=0
for i in "${!fuzzers[@]}"; do
  name=${fuzzers[$i]}
  if wait "${pids[$i]}"; then
    figures=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$logs/$name.log" | tail -n 1 |
              sed -E 's/^#([0-9]+)[[:space:]]+DONE[[:space:]]+(cov: [0-9]+ ft: [0-9]+).*/\1 runs, \2/')
    echo "$name: ${figures:-no figures} (${seconds}s)"
  else
    failed=1
    echo "$name: FAILED; the end of $logs/$name.log:"
    tail -n 40 "$logs/$name.log"
  fi
done
exit $failed
