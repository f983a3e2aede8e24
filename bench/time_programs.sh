#!/usr/bin/env bash
# Whole-program timings on a large generated scene: builds in Release, makes
# a SIDE x SIDE grey image and gradient pair of several ellipses, and times
# each program that is built. Usage: bench/time_programs.sh [SIDE]
set -euo pipefail
side=${1:-2048}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/tools/make_ellipses" image "$side" "$side" image.pgm 8
"$build/tools/make_ellipses" gradients "$side" "$side" angle_in.pgm mag_in.pgm

timed() {
  local label=$1; shift
  local start=$EPOCHREALTIME
  "$@" >"$label.out" 2>"$label.err" || { echo "$label failed:"; tail -n 3 "$label.err"; return 1; }
  awk -v l="$label" -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%-40s %8.2f s\n", l, b - a }'
}

echo "scene: ${side} x ${side}"
if [ -x "$build/programs/canny/canny" ]; then
  timed "canny -s -o" sh -c "'$build/programs/canny/canny' -s strength.pgm -o orient.pgm < image.pgm > edges.pgm"
fi
if [ -x "$build/programs/canny/canny" ]; then
  timed "hough_center on canny's output" "$build/programs/hough_center/hough_center" image.pgm orient.pgm strength.pgm hc.pgm centers.txt
fi
timed "hough_center (defaults)" "$build/programs/hough_center/hough_center" image.pgm angle_in.pgm mag_in.pgm hc.pgm centers.txt
timed "hough_center -Bw 64 -Bh 64" "$build/programs/hough_center/hough_center" -Bw 64 -Bh 64 image.pgm angle_in.pgm mag_in.pgm hc.pgm centers.txt
if [ -x "$build/programs/hough_area_orient/hough_area_orient" ]; then
  timed "hough_area_orient (defaults)" "$build/programs/hough_area_orient/hough_area_orient" angle_in.pgm mag_in.pgm core.pgm
  timed "hough_area_orient -c 0.05" "$build/programs/hough_area_orient/hough_area_orient" -c 0.05 angle_in.pgm mag_in.pgm centers.txt core.pgm
fi
if [ -x "$build/programs/hough_center_area/hough_center_area" ]; then
  timed "hough_center_area (defaults)" "$build/programs/hough_center_area/hough_center_area" image.pgm angle_in.pgm mag_in.pgm hca.pgm
fi
