#!/usr/bin/env bash
# Runs the whole pipeline under valgrind's memcheck on a small generated
# image and fails on any memcheck error or leaked block, or on a program
# that does not complete: canny (with -s and -o, and again with -p),
# hough_center on canny's output, hough_area_orient with and without its
# centres list, hough_center_area; then find_ellipses, writing a PNG
# overlay, and again on that PNG, and on a TIFF and a WebP of the image
# together (made with ImageMagick, when it is there). Uses the programs of BUILD (default
# build-test/, as scripts/test.sh leaves it, else build/).
# Usage: scripts/valgrind.sh [BUILD]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
default=$root/build-test
[ -d "$default" ] || default=$root/build
bin=$(cd "${1:-$default}" && pwd)
bash "$root/scripts/install_deps.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# check NAME PROGRAM ARGS... (standard input from $input, /dev/null by
# default): one program under memcheck, its report kept as NAME.memcheck.
check() {
  local name=$1 program=$2
  shift 2
  if ! valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
       --errors-for-leak-kinds=definite,indirect --log-file="$name.memcheck" \
       "$program" "$@" < "${input:-/dev/null}" > "$name.out" 2> "$name.err"; then
    echo "valgrind: $name failed (status $?):"
    cat "$name.memcheck"
    tail -n 5 "$name.err"
    exit 1
  fi
  echo "valgrind: $name clean"
}

"$bin/tools/make_ellipses" image 64 80 image.pgm 6
box=(-Bw 30 -Bh 30)
input=image.pgm check canny "$bin/programs/canny/canny" -s strength.pgm -o orientation.pgm
check canny_p "$bin/programs/canny/canny" -h 120 -l 30 -p strength.pgm orientation.pgm
check hough_center "$bin/programs/hough_center/hough_center" "${box[@]}" -d 3 image.pgm orientation.pgm \
  strength.pgm marked.pgm centers.txt
check hough_area_orient "$bin/programs/hough_area_orient/hough_area_orient" "${box[@]}" -na 30 -no 30 \
  orientation.pgm strength.pgm core.pgm
check hough_area_orient_c "$bin/programs/hough_area_orient/hough_area_orient" "${box[@]}" -c 0.05 \
  orientation.pgm strength.pgm centers.txt core_c.pgm
check hough_center_area "$bin/programs/hough_center_area/hough_center_area" "${box[@]}" -ny 30 -nx 30 \
  -na 20 image.pgm orientation.pgm strength.pgm marked3.pgm
if [ -x "$bin/programs/find_ellipses/find_ellipses" ]; then
  check find_ellipses "$bin/programs/find_ellipses/find_ellipses" -q -o overlay.png image.pgm
  check find_ellipses_png "$bin/programs/find_ellipses/find_ellipses" --json overlay.png
  # The TIFF and WebP decoders, several images in one run, an overlay each.
  if command -v convert >/dev/null; then
    convert image.pgm -depth 16 -compress zip -define tiff:tile-geometry=32x32 image.tif
    convert image.pgm -define webp:lossless=true image.webp
    check find_ellipses_tiff_webp "$bin/programs/find_ellipses/find_ellipses" -q --csv -o overlays \
      image.tif image.webp
  fi
fi
