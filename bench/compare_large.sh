#!/usr/bin/env bash
# Byte-identity check on large and awkward inputs, beyond what
# scripts/compare_builds.sh covers: runs both builds' programs on the same
# generated images (2048 and 4096 square, odd sizes, thin strips), every
# kernel length from 2 to 20, with and without -s and -o, -p on the files
# written, and the Hough programs at several boxes, and fails unless standard
# output, standard error, exit status and every file agree.
#
# Usage: bench/compare_large.sh BUILD_A BUILD_B [quick]
#   BUILD_B must be configured with -DEP_BENCHMARKS=ON (for make_bench_image).
#   quick: 1024-pixel images and fewer kernel lengths (a few minutes less).
set -euo pipefail
a=$(cd "$1" && pwd)
b=$(cd "$2" && pwd)
quick=${3:-}
gen="$b/bench/inputs/make_bench_image"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

big=4096
mid=2048
lengths=$(seq 2 20)
if [ "$quick" = quick ]; then
  big=1024
  mid=512
  lengths="2 3 4 7 11 20"
fi

cd "$work"
"$gen" ellipses "$big" big_ellipses.pgm
"$gen" texture "$big" big_texture.pgm
"$gen" texture "$mid" mid_texture.pgm
"$gen" ellipses "$mid" mid_ellipses.pgm
"$b/tools/make_ellipses" image 1999 2047 odd_a.pgm 12
"$b/tools/make_ellipses" image 37 3001 strip_wide.pgm 30
"$b/tools/make_ellipses" image 2501 41 strip_tall.pgm 30
"$b/tools/make_ellipses" image 97 131 small.pgm 20
"$gen" three three.pgm

# The path of a program in a build tree: programs/NAME/NAME, or NAME/NAME in
# a build of the tree before its programs moved under programs/.
program() {
  if [ -x "$1/programs/$2/$2" ]; then echo "$1/programs/$2/$2"; else echo "$1/$2/$2"; fi
}

# run DIR NAME PROGRAM ARGS...: one run in DIR, its outputs kept under NAME.
run() {
  local dir=$1 name=$2 program=$3
  shift 3
  local status=0
  (cd "$dir" && exec -a "$(basename "$program")" "$program" "$@") > "$dir/$name.out" \
    2> "$dir/$name.err" < "${stdin:-/dev/null}" || status=$?
  echo "$status" > "$dir/$name.status"
}

# canny_cases DIR BUILD
canny_cases() {
  local dir=$1 build=$2
  local canny=$(program "$build" canny)
  for img in big_ellipses big_texture mid_texture odd_a strip_wide strip_tall small; do
    stdin=$work/$img.pgm run "$dir" "${img}_plain" "$canny"
    stdin=$work/$img.pgm run "$dir" "${img}_so" "$canny" -s "${img}_s.pgm" -o "${img}_o.pgm"
    stdin=$work/$img.pgm run "$dir" "${img}_hl" "$canny" -h 120 -l 40 -o "${img}_o_hl.pgm"
    run "$dir" "${img}_p" "$canny" -h 90 -l 10 -p "${img}_s.pgm" "${img}_o.pgm"
  done
  for len in $lengths; do
    # The middle of the sigma range that gives kernel length len.
    local sigma
    sigma=$(awk -v l="$len" 'BEGIN { printf "%.4f", (l - 0.5) / 3.2553 }')
    for img in mid_ellipses mid_texture odd_a strip_wide; do
      stdin=$work/$img.pgm run "$dir" "${img}_L${len}" "$canny" -d "$sigma" -h 60 -l 5 \
        -s "${img}_L${len}_s.pgm" -o "${img}_L${len}_o.pgm"
      stdin=$work/$img.pgm run "$dir" "${img}_L${len}_s" "$canny" -d "$sigma" -s \
        "${img}_L${len}_s_only.pgm"
    done
  done
  stdin=$work/mid_texture.pgm run "$dir" huge_sigma "$canny" -d 40 -s huge_s.pgm -o huge_o.pgm
  stdin=$work/mid_texture.pgm run "$dir" tiny_sigma "$canny" -d 1e-12 -s tiny_s.pgm -o tiny_o.pgm
}

# hough_cases DIR BUILD: on the gradient pairs that this build's canny wrote.
hough_cases() {
  local dir=$1 build=$2
  local hc=$(program "$build" hough_center) hao=$(program "$build" hough_area_orient)
  local hca=$(program "$build" hough_center_area)
  stdin=$work/three.pgm run "$dir" three_canny "$(program "$build" canny)" -s three_s.pgm -o three_o.pgm
  for box in 25 89 200; do
    run "$dir" "three_hc_$box" "$hc" -Bw "$box" -Bh "$box" "$work/three.pgm" three_o.pgm \
      three_s.pgm "three_hc_$box.pgm" "three_c_$box.txt"
    [ -x "$hao" ] && run "$dir" "three_hao_$box" "$hao" -Bw "$box" -Bh "$box" -c 0.05 \
      three_o.pgm three_s.pgm "three_c_$box.txt" "three_core_$box.pgm"
    [ -x "$hao" ] && run "$dir" "three_haom_$box" "$hao" -Bw "$box" -Bh "$box" -m 3 \
      three_o.pgm three_s.pgm "three_core_m_$box.pgm"
    [ -x "$hca" ] && run "$dir" "three_hca_$box" "$hca" -Bw "$box" -Bh "$box" \
      "$work/three.pgm" three_o.pgm three_s.pgm "three_hca_$box.pgm"
  done
  for box in 25 64; do
    run "$dir" "mid_hc_$box" "$hc" -Bw "$box" -Bh "$box" "$work/mid_ellipses.pgm" \
      mid_ellipses_L4_o.pgm mid_ellipses_L4_s.pgm "mid_hc_$box.pgm" "mid_c_$box.txt"
    [ -x "$hao" ] && run "$dir" "mid_hao_$box" "$hao" -Bw "$box" -Bh "$box" -e 3000 \
      mid_ellipses_L4_o.pgm mid_ellipses_L4_s.pgm "mid_core_$box.pgm"
    [ -x "$hca" ] && run "$dir" "mid_hca_$box" "$hca" -Bw "$box" -Bh "$box" -e 3000 \
      "$work/mid_ellipses.pgm" mid_ellipses_L4_o.pgm mid_ellipses_L4_s.pgm "mid_hca_$box.pgm"
  done
}

for side in a b; do
  build=${!side}
  mkdir -p "$work/$side"
  canny_cases "$work/$side" "$build"
  hough_cases "$work/$side" "$build"
done

if diff -r "$work/a" "$work/b" >/dev/null; then
  echo "builds agree: $(ls "$work/a" | wc -l) files compared"
else
  diff -rq "$work/a" "$work/b" | head -n 20
  echo "builds differ" >&2
  exit 1
fi
