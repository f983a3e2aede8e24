#!/usr/bin/env bash
# Builds the fuzzers with clang (AddressSanitizer, UndefinedBehaviorSanitizer,
# libFuzzer) and runs each for SECONDS (default 30). Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
seconds=${1:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$probe/p.cpp"
if ! command -v clang++ >/dev/null ||
   ! clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
  echo "clang++ with libFuzzer not available: skipping the fuzzers"
  exit 0
fi
CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEP_SANITIZERS=ON -DEP_FUZZ=ON \
  -DEP_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_pgm_header fuzz_centers_list fuzz_center_sweep fuzz_canny >/dev/null
for fuzzer in fuzz_pgm_header fuzz_centers_list fuzz_center_sweep fuzz_canny; do
  corpus="$build/corpus/$fuzzer"
  mkdir -p "$corpus"
  echo "== $fuzzer for ${seconds}s"
  (cd "$build" && "$build/tests/fuzz/$fuzzer" -max_total_time="$seconds" -max_len=4096 -print_final_stats=0 \
     "$corpus" 2>&1 | tail -n 2)
done
