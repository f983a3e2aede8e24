#!/usr/bin/env bash
# Runs every built program on the same generated scene with two builds (for
# CI: Release at -O3 and the sanitizer build at -O0) and fails unless their
# standard output, standard error and files are byte for byte the same.
# Usage: scripts/compare_builds.sh BUILD_A BUILD_B
set -euo pipefail
a=$(cd "$1" && pwd)
b=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_all() {
  local build=$1 out=$2
  mkdir -p "$out"
  cd "$out"
  "$a/tools/make_ellipses" image 256 256 image.pgm 8
  "$a/tools/make_ellipses" gradients 256 256 angle_in.pgm mag_in.pgm
  if [ -x "$build/canny/canny" ]; then
    "$build/canny/canny" -s strength.pgm -o orient.pgm < image.pgm > edges.pgm 2> canny.err
  fi
  "$build/hough_center/hough_center" -Bw 64 -Bh 64 image.pgm angle_in.pgm mag_in.pgm hc.pgm centers.txt \
    > hc.out 2> hc.err
  if [ -x "$build/hough_area_orient/hough_area_orient" ]; then
    "$build/hough_area_orient/hough_area_orient" -Bw 64 -Bh 64 -c 0.05 angle_in.pgm mag_in.pgm centers.txt core.pgm \
      > hao.out 2> hao.err
  fi
  if [ -x "$build/hough_center_area/hough_center_area" ]; then
    "$build/hough_center_area/hough_center_area" -Bw 64 -Bh 64 image.pgm angle_in.pgm mag_in.pgm hca.pgm \
      > hca.out 2> hca.err
  fi
}

run_all "$a" "$work/a"
run_all "$b" "$work/b"
if diff -r "$work/a" "$work/b" >/dev/null; then
  echo "builds agree: $(ls "$work/a" | wc -l) files compared"
else
  diff -r "$work/a" "$work/b" | head -n 20
  echo "builds differ" >&2
  exit 1
fi
