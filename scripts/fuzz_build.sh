# Sourced by scripts/fuzz.sh and scripts/fuzz_campaign.sh: builds the
# fuzzers with clang (AddressSanitizer, UndefinedBehaviorSanitizer,
# libFuzzer) into build-fuzz/ and lists them. After fuzz_build, $fuzz_dir
# holds the programs, $seed_dir their committed seeds (one folder per
# fuzzer) and $fuzzers their names: every target of ep_fuzzers, or those
# named. Returns 1, after saying so, where clang has no libFuzzer.
fuzz_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fuzz_build_dir="$fuzz_root/build-fuzz"
fuzz_dir="$fuzz_build_dir/tests/fuzz"
seed_dir="$fuzz_root/tests/fuzz/corpus"

fuzz_build() {
  local probe
  probe=$(mktemp -d)
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    > "$probe/p.cpp"
  if ! command -v clang++ >/dev/null ||
     ! clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
    rm -rf "$probe"
    echo "clang++ with libFuzzer not available: skipping the fuzzers"
    return 1
  fi
  rm -rf "$probe"
  CXX=clang++ cmake -S "$fuzz_root" -B "$fuzz_build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DEP_SANITIZERS=ON -DEP_FUZZ=ON -DEP_TESTS=ON >/dev/null
  cmake --build "$fuzz_build_dir" -j"$(nproc)" --target ep_fuzzers >/dev/null
  if [ $# -gt 0 ]; then
    fuzzers=("$@")
  else
    mapfile -t fuzzers < <(cd "$fuzz_dir" && find . -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x \
                             -printf '%f\n' | sort)
  fi
}

# The options every run shares: inputs up to 4 KiB, 20 s at most per input,
# no single allocation above 2 GiB (what no input of 4 KiB may ask for), and
# the sanitizers' reports kept with the crashing input. The whole process
# may grow to 4 GiB: a fuzzer's own resident memory (its corpus, the
# sanitizers' quarantine of freed blocks) grows over a run, and once passed
# 2 GiB in a run of the TIFF decoder whose every input, run alone, stays
# under 45 MB. The leak checker passes over what tests/fuzz/lsan.supp names.
fuzz_options=(-max_len=4096 -timeout=20 -malloc_limit_mb=2048 -rss_limit_mb=4096)
export LSAN_OPTIONS="suppressions=$fuzz_root/tests/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
