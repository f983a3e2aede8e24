#!/usr/bin/env bash
# Installs a build into a fresh prefix and uses it as another project would:
# the files land where the README says, each public header compiles on its
# own, and two small programs find the libraries both through find_package
# and through pkg-config, link them and run: one on images in memory, which
# must build without any image library (the configure step is told that
# PNG, JPEG and TIFF cannot be found, and the in-memory library may name no
# symbol of theirs), and one that reads and writes files through the io
# component. The build's BUILD_SHARED_LIBS decides whether the libraries
# are static archives or shared objects.
# Usage: install_test.sh BUILD_DIR CONSUMERS_FOLDER VERSION CXX PROGRAM...
set -euo pipefail
build=$1 consumers=$2 version=$3 cxx=$4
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
suffix=a
grep -qiE '^BUILD_SHARED_LIBS:[A-Z]+=(ON|1|TRUE|YES)$' "$build/CMakeCache.txt" && suffix=so
for library in ellipse_pairs ellipse_pairs_io; do
  check "lib/lib$library.$suffix installed" test -f "$prefix/lib/lib$library.$suffix"
done
check "the CMake package installed" test -f "$prefix/lib/cmake/ellipse_pairs/ellipse_pairs-config.cmake"
(cd "$prefix/include" && find . -type f | sort) > "$work/headers"
headers=(ellipse_pairs.h find_ellipses.h image_files.h types.h version.h)
printf './ellipse_pairs/%s\n' "${headers[@]}" > "$work/public_headers"
same_file "the public headers and no others installed" "$work/public_headers" "$work/headers"
check "version.h carries version $version" \
  grep -q "^#define ELLIPSE_PAIRS_VERSION \"$version\"$" "$prefix/include/ellipse_pairs/version.h"

# The in-memory library uses no image library: none of their symbols is
# left for the linker to find, and its pkg-config file names none.
image_symbols='^(png_|jpeg_|jpeg_std_error|TIFF|WebP|pm_|pnm_)'
nm -u "$prefix/lib/libellipse_pairs.$suffix" 2>/dev/null | awk '{print $NF}' |
  grep -E "$image_symbols" > "$work/image_symbols" || true
check "the in-memory library names no symbol of an image library" test ! -s "$work/image_symbols"
head -n 3 "$work/image_symbols"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
check "its pkg-config file names no image library" \
  bash -c '! pkg-config --libs --static ellipse_pairs | grep -qE -- "-l(png|jpeg|netpbm|tiff|webp)"'
# A shared build runs its consumers against the prefix's libraries.
[ "$suffix" = so ] && export LD_LIBRARY_PATH="$prefix/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

# Each header alone, with nothing but the installed folder to include from.
for header in "${headers[@]}"; do
  check "ellipse_pairs/$header compiles on its own, warning-free" \
    "$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$prefix/include" -x c++ \
    - <<< "#include \"ellipse_pairs/$header\""
done

run_consumer() {
  local name=$1
  mkdir -p "$work/$name.files"
  if "$work/$name" "$work/$name.files" > "$work/$name.out" 2>&1; then
    echo "ok: the $name program runs and finds the ellipse it drew"
  else
    cat "$work/$name.out"
    echo "FAILED: the $name program"
    failures=$((failures + 1))
  fi
}

# build_with_cmake NAME SOURCE EXTRA_CMAKE_ARGS...: the consumer in SOURCE
# through find_package, as $work/NAME.
build_with_cmake() {
  local name=$1 source=$2
  shift 2
  if cmake -S "$source" -B "$work/$name-build" -DCMAKE_PREFIX_PATH="$prefix" \
       -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release "$@" > "$work/$name.log" 2>&1 &&
     cmake --build "$work/$name-build" >> "$work/$name.log" 2>&1; then
    cp "$work/$name-build/$(basename "$source")" "$work/$name"
    run_consumer "$name"
  else
    cat "$work/$name.log"
    echo "FAILED: building $name against the package with find_package(ellipse_pairs)"
    failures=$((failures + 1))
  fi
}

# build_with_pkg_config NAME SOURCE MODULE: the same through pkg-config.
build_with_pkg_config() {
  local name=$1 source=$2 module=$3
  # shellcheck disable=SC2046  # the flags are meant to split into words
  if "$cxx" -std=c++20 -O2 "$source" $(pkg-config --cflags --libs "$module") \
       -o "$work/$name" > "$work/$name.log" 2>&1; then
    run_consumer "$name"
  else
    cat "$work/$name.log"
    echo "FAILED: building $name against the package with pkg-config --cflags --libs $module"
    failures=$((failures + 1))
  fi
}

build_with_cmake find_package "$consumers/consumer" \
  -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON
build_with_pkg_config pkg-config "$consumers/consumer/consumer.cpp" ellipse_pairs
build_with_cmake find_package_io "$consumers/consumer_io"
build_with_pkg_config pkg-config_io "$consumers/consumer_io/consumer_io.cpp" ellipse_pairs_io

check "pkg-config gives version $version" test "$(pkg-config --modversion ellipse_pairs)" = "$version"
if [[ " ${programs[*]} " == *" find_ellipses "* ]]; then
  check "the installed find_ellipses --version prints the package version" \
    test "$("$prefix/bin/find_ellipses" --version)" = "find_ellipses $version"
fi
finish
