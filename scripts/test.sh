#!/usr/bin/env bash
# Builds everything in Release (warnings as errors, the benchmarks too) and
# runs all the tests, in build-test/: build/ keeps the settings a plain
# `cmake -S . -B build` gives it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DEP_WERROR=ON -DEP_BENCHMARKS=ON >/dev/null
cmake --build build-test -j"$(nproc)"
ctest --test-dir build-test --output-on-failure -j"$(nproc)"
