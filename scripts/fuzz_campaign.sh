#!/usr/bin/env bash
# A long fuzzing campaign: each fuzzer in turn for SECONDS of wall time on
# JOBS workers (libFuzzer's fork mode; default: every core), from its
# committed seeds and the campaign corpus of earlier runs
# (build-fuzz/campaign/<name>), which grows. A finding does not stop the
# campaign: crashes, timeouts, leaks and out-of-memory inputs are kept as
# build-fuzz/campaign/artifacts/<name>-*. At the end it prints, and keeps
# in build-fuzz/campaign/figures.txt, per fuzzer: seconds, workers,
# executions, coverage (cov: edges, ft: features), corpus size and
# findings.
# Usage: scripts/fuzz_campaign.sh SECONDS [NAME...]     (JOBS=n to choose the workers)
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 SECONDS [NAME...]" >&2
  exit 2
fi
seconds=$1
shift
jobs=${JOBS:-$(nproc)}
source "$(dirname "$0")/fuzz_build.sh"
fuzz_build "$@" || exit 1

campaign="$fuzz_build_dir/campaign"
artifacts="$campaign/artifacts"
mkdir -p "$artifacts"
figures="$campaign/figures.txt"
printf '%-24s %7s %5s %13s %6s %7s %7s %s\n' fuzzer seconds jobs executions cov ft corpus \
  "findings (crash/timeout/oom/leak)" > "$figures"
for name in "${fuzzers[@]}"; do
  corpus="$campaign/$name"
  mkdir -p "$corpus"
  log="$campaign/$name.log"
  echo "== $name: ${seconds}s on $jobs workers (log: $log)"
  (cd "$campaign" && "$fuzz_dir/$name" "${fuzz_options[@]}" -fork="$jobs" -ignore_crashes=1 \
     -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$seconds" \
     -artifact_prefix="$artifacts/$name-" "$corpus" "$seed_dir/$name" > "$log" 2>&1) || true
  # Fork mode's status lines: "#<executions>: cov: <n> ft: <n> corp: <n> ...".
  last=$(grep -E '^#[0-9]+: cov: ' "$log" | tail -n 1 || true)
  executions=$(sed -E 's/^#([0-9]+):.*/\1/' <<< "$last")
  cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<< "$last")
  ft=$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<< "$last")
  count() { find "$artifacts" -maxdepth 1 -name "$name-$1-*" | wc -l; }
  printf '%-24s %7s %5s %13s %6s %7s %7s %s\n' "$name" "$seconds" "$jobs" "${executions:-?}" \
    "${cov:-?}" "${ft:-?}" "$(find "$corpus" -type f | wc -l)" \
    "$(count crash)/$(count timeout)/$(count oom)/$(count leak)" >> "$figures"
done
cat "$figures"
