#!/usr/bin/env bash
# The main job: builds the programs, then runs the whole pipeline on the
# bundled sample image (or on the PGM given as the first argument):
#   canny -s -o          -> edge image, strength and orientation images
#   hough_center         -> the strongest ellipse centres, marked and listed
#   hough_area_orient -c -> area and tilt around those centres
# Every output goes into out/ (or the folder given as the second argument).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
image=$(realpath "${1:-$root/samples/ellipses.pgm}")
out=${2:-$root/out}

bash "$root/scripts/install_deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" >/dev/null
bin=$root/build

mkdir -p "$out"
cd "$out"
box=64   # search box in pixels: near the size of the ellipses looked for

"$bin/programs/canny/canny" -s strength.pgm -o orientation.pgm < "$image" > edges.pgm 2> canny.log
"$bin/programs/hough_center/hough_center" -Bw $box -Bh $box "$image" orientation.pgm strength.pgm \
  centers_marked.pgm centers.txt > hough_center.out 2> hough_center.log
"$bin/programs/hough_area_orient/hough_area_orient" -Bw $box -Bh $box -a1 0.05 -c 0.02 orientation.pgm strength.pgm \
  centers.txt core.pgm > hough_area_orient.out 2> hough_area_orient.log

size=$(sed -n 2p centers_marked.pgm)
cols=${size% *}
rows=${size#* }
echo "image: $image ($cols x $rows)"
echo "centres found (strongest first; frame units, then pixels):"
tail -n +2 centers.txt | awk -v c="$cols" -v r="$rows" \
  '{ printf "  x %.4f  y %.4f    column %6.1f  row %6.1f\n", $1, $2, $1 * c, $2 * r }'
echo "strongest area and orientation cells around them (area in image fractions, angle in radians):"
sed -n '/^top ten$/,/^outfile:/p' hough_area_orient.out | sed '1d;$d' | head -n 5 |
  awk '{ split($1, a, "("); split($2, o, "("); printf "  area %s  orientation %s  votes %s\n", a[1], o[1], $3 }'
echo "outputs in $out: edges.pgm strength.pgm orientation.pgm centers_marked.pgm centers.txt core.pgm and the logs"
