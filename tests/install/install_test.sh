#!/usr/bin/env bash
# Installs a build into a fresh prefix and uses it as another project would:
# the files land where the README says, each public header compiles on its
# own, and a small program finds the library both through find_package and
# through pkg-config, links it and runs.
# Usage: install_test.sh BUILD_DIR CONSUMER_SOURCE VERSION CXX PROGRAM...
set -euo pipefail
build=$1 consumer=$2 version=$3 cxx=$4
shift 4
programs=("$@")
source "$(dirname "$0")/../support/shell_test.sh"
need cmake pkg-config

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
if ! cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAILED: cmake --install"
  exit 1
fi

for program in "${programs[@]}"; do
  check "bin/$program installed" test -x "$prefix/bin/$program"
  check "man1/$program.1 installed" test -f "$prefix/share/man/man1/$program.1"
done
check "man3/ellipse_pairs.3 installed" test -f "$prefix/share/man/man3/ellipse_pairs.3"
check "lib/libellipse_pairs.a installed" test -f "$prefix/lib/libellipse_pairs.a"
check "the CMake package installed" test -f "$prefix/lib/cmake/ellipse_pairs/ellipse_pairs-config.cmake"
(cd "$prefix/include" && find . -type f | sort) > "$work/headers"
printf './ellipse_pairs/%s\n' ellipse_pairs.h find_ellipses.h types.h > "$work/public_headers"
same_file "the public headers and no others installed" "$work/public_headers" "$work/headers"

# Each header alone, with nothing but the installed folder to include from.
for header in ellipse_pairs.h types.h find_ellipses.h; do
  check "ellipse_pairs/$header compiles on its own, warning-free" \
    "$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$prefix/include" -x c++ \
    - <<< "#include \"ellipse_pairs/$header\""
done

run_consumer() {
  local name=$1
  if "$work/$name" > "$work/$name.out" 2>&1; then
    echo "ok: the $name program runs and finds the ellipse it drew"
  else
    cat "$work/$name.out"
    echo "FAILED: the $name program"
    failures=$((failures + 1))
  fi
}

if cmake -S "$consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
     -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release > "$work/cmake.log" 2>&1 &&
   cmake --build "$work/cmake-build" >> "$work/cmake.log" 2>&1; then
  cp "$work/cmake-build/consumer" "$work/find_package"
  run_consumer find_package
else
  cat "$work/cmake.log"
  echo "FAILED: building against the package with find_package(ellipse_pairs)"
  failures=$((failures + 1))
fi

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046  # the flags are meant to split into words
if "$cxx" -std=c++20 -O2 "$consumer/consumer.cpp" $(pkg-config --cflags --libs ellipse_pairs) \
     -o "$work/pkg-config" > "$work/pkg-config.log" 2>&1; then
  run_consumer pkg-config
else
  cat "$work/pkg-config.log"
  echo "FAILED: building against the package with pkg-config --cflags --libs ellipse_pairs"
  failures=$((failures + 1))
fi

check "pkg-config gives version $version" test "$(pkg-config --modversion ellipse_pairs)" = "$version"
if [[ " ${programs[*]} " == *" find_ellipses "* ]]; then
  check "the installed find_ellipses --version prints the package version" \
    test "$("$prefix/bin/find_ellipses" --version)" = "find_ellipses $version"
fi
finish
