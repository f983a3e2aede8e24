#!/usr/bin/env bash
# Installs the compiler, CMake, GoogleTest and Google Benchmark from Debian's
# packages when they are missing, and what CI runs besides: clang with
# libFuzzer for the fuzzers, valgrind. Needs root (or sudo) only when
# something is missing.
set -euo pipefail
needed=()
for pkg in g++ cmake make libgtest-dev libbenchmark-dev clang libclang-rt-14-dev valgrind; do
  dpkg -s "$pkg" >/dev/null 2>&1 || needed+=("$pkg")
done
if [ ${#needed[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${needed[@]}"
fi
