#!/usr/bin/env bash
# Times the whole program on a generated gradient pair of ellipses:
#   bench/hough_center_area/time_program.sh <build folder> [side [ellipses [options...]]]
# (defaults: side 2048, 8 ellipses, the program's default options).
# The build folder must have been configured with -DEP_BENCHMARKS=ON.
set -euo pipefail
build=$(cd "$1" && pwd)
side=${2:-2048}
count=${3:-8}
shift $(( $# < 3 ? $# : 3 ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bench/hough_center_area/make_center_area_input" "$side" "$count"
/usr/bin/time -f "hough_center_area ${side}x${side}, $count ellipses: %e s elapsed, %U s user, %M kB peak memory" \
  "$build/programs/hough_center_area/hough_center_area" "$@" image.pgm angle_in.pgm mag_in.pgm result.pgm \
  >stdout.txt 2>stderr.txt || { tail -n 3 stderr.txt; exit 1; }
tail -n 1 stderr.txt
tr '\b' '\n' <stderr.txt | grep -E "^(Edge threshold|Max counts|The number)" || true
