#!/usr/bin/env bash
# Runs every built program on the same generated inputs with two builds and
# fails unless their standard output, standard error, exit status and files
# are byte for byte the same. CI compares Release at -O3 with the sanitizer
# build at -O0; a change that must keep every output byte compares a build of
# the previous commit with a build of the change.
# Usage: scripts/compare_builds.sh BUILD_A BUILD_B
set -euo pipefail
a=$(cd "$1" && pwd)
b=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The path of a program in a build tree: programs/NAME/NAME, or NAME/NAME in
# a build of the tree before its programs moved under programs/.
program() {
  if [ -x "$1/programs/$2/$2" ]; then echo "$1/programs/$2/$2"; else echo "$1/$2/$2"; fi
}

# run NAME PROGRAM ARGS...: standard output, standard error and the exit
# status of one run, kept under NAME. The program sees its bare name as
# argv[0], which its usage text prints.
run() {
  local name=$1 program=$2
  shift 2
  local status=0
  (exec -a "$(basename "$program")" "$program" "$@") > "$name.out" 2> "$name.err" \
    < "${stdin:-/dev/null}" || status=$?
  echo "$status" > "$name.status"
}

run_all() {
  local build=$1 out=$2
  mkdir -p "$out"
  cd "$out"
  "$a/tools/make_ellipses" image 256 256 image.pgm 8
  "$a/tools/make_ellipses" image 97 131 odd.pgm 20
  "$a/tools/make_ellipses" gradients 256 256 angle_in.pgm mag_in.pgm
  local canny=$(program "$build" canny) hc=$(program "$build" hough_center)
  local hao=$(program "$build" hough_area_orient) hca=$(program "$build" hough_center_area)
  if [ -x "$canny" ]; then
    stdin=image.pgm run canny_so "$canny" -s strength.pgm -o orient.pgm
    stdin=image.pgm run canny_s05 "$canny" -d 0.5 -h 200 -l 40 -s s05.pgm -o o05.pgm
    stdin=image.pgm run canny_s2 "$canny" -d 2.0 -h 120 -l 30 -o o2.pgm
    stdin=odd.pgm run canny_s6 "$canny" -d 6 -h 20 -l 5 -s s6.pgm
    stdin=odd.pgm run canny_odd "$canny" -d 1.4 -h 90 -l 20 -s s_odd.pgm -o o_odd.pgm
    stdin=image.pgm run canny_s0 "$canny" -d 0 -s s0.pgm
    run canny_p "$canny" -h 100 -l 20 -p strength.pgm orient.pgm
    stdin=odd.pgm run canny_bad "$canny" -h 300
    run canny_missing "$canny" -p missing.pgm orient.pgm
  fi
  run hc_box "$hc" -Bw 64 -Bh 64 image.pgm angle_in.pgm mag_in.pgm hc.pgm centers.txt
  run hc_grid "$hc" -e 0 -t 40 -ny 50 -nx 70 -y0 0.1 -x1 0.9 -m 3 -d 8 image.pgm angle_in.pgm \
    mag_in.pgm hc_grid.pgm centers_grid.txt
  run hc_missing "$hc" image.pgm angle_in.pgm
  run hc_usage "$hc" -h
  if [ -x "$canny" ]; then
    run hc_canny "$hc" -Bw 40 -Bh 40 -e 2000 image.pgm orient.pgm strength.pgm hc_c.pgm centers_c.txt
  fi
  if [ -x "$hao" ]; then
    run hao_c "$hao" -Bw 64 -Bh 64 -c 0.05 angle_in.pgm mag_in.pgm centers.txt core.pgm
    run hao_m "$hao" -m 2 -na 40 -no 90 -a1 0.1 -Bw 30 angle_in.pgm mag_in.pgm core_m.pgm
    run hao_bad "$hao" -c 0.05 angle_in.pgm mag_in.pgm no_such_list.txt core_bad.pgm
  fi
  local fe=$(program "$build" find_ellipses)
  if [ -x "$fe" ]; then
    run fe_sample "$fe" -o fe_sample.ppm image.pgm
    run fe_odd "$fe" --json --min-score 0.4 odd.pgm
  fi
  if [ -x "$hca" ]; then
    run hca_box "$hca" -Bw 64 -Bh 64 image.pgm angle_in.pgm mag_in.pgm hca.pgm
    run hca_grid "$hca" -Bw 40 -Bh 40 -ny 40 -nx 40 -na 30 -a1 0.1 -d 3 image.pgm angle_in.pgm \
      mag_in.pgm hca_grid.pgm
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
