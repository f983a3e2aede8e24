#!/usr/bin/env bash
# Installs the compiler, CMake, GoogleTest, Google Benchmark, the image
# libraries (libnetpbm, libpng, libjpeg, libtiff, libwebp), what the Python module needs
# (pybind11, Python's headers, NumPy, pytest; Dask's distributed for its batch) and what CI runs besides
# (clang with libFuzzer for the fuzzers, valgrind) from Debian's packages
# when they are missing. Needs root (or sudo) only when something is
# missing.
set -euo pipefail
needed=()
for pkg in g++ cmake make libgtest-dev libbenchmark-dev libnetpbm-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev \
           pybind11-dev python3-dev python3-numpy python3-pytest python3-distributed clang libclang-rt-14-dev valgrind; do
  dpkg -s "$pkg" >/dev/null 2>&1 || needed+=("$pkg")
done
# The install, manual-page, batch and interop tests: pkg-config, man and
# groff, GNU parallel, the netpbm tools and ImageMagick.
for pkg in pkgconf man-db groff parallel netpbm imagemagick; do
  dpkg -s "$pkg" >/dev/null 2>&1 || needed+=("$pkg")
done
if [ ${#needed[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${needed[@]}"
fi
