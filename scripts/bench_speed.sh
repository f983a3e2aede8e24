#!/usr/bin/env bash
# The speed benchmark: deterministic large inputs, each of the four programs,
# and the yardsticks, measured side by side in one run.
#
#   scripts/bench_speed.sh [--runs N] [--sides "2048 4096"] [--baseline BUILD]
#                          [--install-yardsticks] [--long-checks] [--keep DIR]
#
# Builds Release with the benchmark tools into build-bench/, generates
# synthetic ellipses and an edge-dense texture at each side, and prints, for
# every case, the median over N runs (default 5) of the wall time and the
# user time and the peak resident memory (bench/inputs/run_timed: what
# /usr/bin/time reports, to the microsecond), with the
# memory per pixel, and for the Hough programs the time per swept member
# (pairs from their progress count times the members per pair). With
# --baseline BUILD the same cases run with that build's programs too and the
# table shows both (build it from the commit to compare with, Release).
#
# Yardsticks, when Debian's python3-opencv and python3-skimage are present
# (--install-yardsticks installs them with apt-get; nothing else here needs
# them): OpenCV's GaussianBlur (5 x 5, sigma 1) + Canny (L2 gradient) on the
# same images in memory, one thread and all threads, with the ratio of
# canny's whole process to it (at the default thresholds and at the raised
# ones -h 120 -l 40 and -h 200 -l 100, with and without -s -o, where
# ellipses is the scene with few edges and texture the edge-dense one); and
# scikit-image's hough_ellipse on the edges of a 256 x 256 image of three
# ellipses (accuracy 5, threshold 20, the ellipses' size range) against
# hough_center + hough_area_orient -c with a box of 89 on the same edges.
# OpenCV's thresholds are canny's, scaled by 260/245: a step of 100 grey
# levels gives 245 in canny's strength byte and 260 in OpenCV's Sobel
# magnitude after its blur.
#
# --long-checks also runs the bit-for-bit comparisons of the fast forms on
# hundreds of millions of pairs and on scikit-image's photographs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=5
sides="2048 4096"
baseline=""
install=0
long_checks=0
keep=""
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --sides) sides=$2; shift 2 ;;
    --baseline) baseline=$(cd "$2" && pwd); shift 2 ;;
    --install-yardsticks) install=1; shift ;;
    --long-checks) long_checks=1; shift ;;
    --keep) keep=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
py=/usr/bin/python3  # Debian's, which has the packages (not the first python3 on PATH)

if [ "$install" = 1 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q python3-opencv python3-skimage
fi
have_cv=0
have_sk=0
"$py" -c "import cv2, numpy" 2>/dev/null && have_cv=1
"$py" -c "import skimage.transform, numpy" 2>/dev/null && have_sk=1

build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DEP_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
gen="$build/bench/inputs/make_bench_image"
timer="$build/bench/inputs/run_timed"

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  work=$(cd "$keep" && pwd)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"

echo "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "runs per case: $runs (medians)"
echo

for side in $sides; do
  "$gen" ellipses "$side" "ellipses_$side.pgm"
  "$gen" texture "$side" "texture_$side.pgm"
done
"$gen" three three.pgm
"$build/tools/make_ellipses" gradients 1024 1024 synth_angle.pgm synth_mag.pgm
"$build/tools/make_ellipses" image 1024 1024 synth_image.pgm

# measure LABEL PIXELS MEMBERS_PER_PAIR PROGRAM ARGS... (with stdin from $stdin):
# N runs of the program; prints the medians, and the time per member when
# MEMBERS_PER_PAIR is not 0. Fails the script if a run fails.
measure_one() {
  local tag=$1 members=$2
  shift 2
  local walls=() users=() mems=() pairs=0
  for ((r = 0; r < runs; r++)); do
    "$timer" time.txt "$@" <"${stdin:-/dev/null}" >out.txt 2>err.txt ||
      { echo "$tag: run failed:"; tail -n 3 err.txt; exit 1; }
    read -r w u m <time.txt
    walls+=("$w"); users+=("$u"); mems+=("$m")
  done
  if [ "$members" != 0 ]; then
    pairs=$(tr '\b' '\n' <err.txt | grep -E '^ *[0-9]+$' | tail -n 1 | tr -d ' ' || true)
    pairs=${pairs:-0}
  fi
  median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
  echo "$(median "${walls[@]}") $(median "${users[@]}") $(median "${mems[@]}") $pairs"
}

# The path of a program in a build tree: programs/NAME/NAME, or NAME/NAME in
# a build of the tree before its programs moved under programs/.
program_in() {
  if [ -x "$1/programs/$2" ]; then echo "$1/programs/$2"; else echo "$1/$2"; fi
}

# row LABEL PIXELS MEMBERS PROGRAM_PATH_RELATIVE ARGS...: one table row, with
# the baseline build's numbers beside when there is one.
row() {
  local label=$1 pixels=$2 members=$3 rel=$4
  shift 4
  local now before=""
  now=$(measure_one "$label" "$members" "$(program_in "$build" "$rel")" "$@")
  [ -n "$baseline" ] &&
    before=$(measure_one "$label (baseline)" "$members" "$(program_in "$baseline" "$rel")" "$@")
  awk -v l="$label" -v px="$pixels" -v mb="$members" -v now="$now" -v before="$before" 'BEGIN {
    split(now, n, " ")
    out = sprintf("| %-44s | %7.3f | %7.3f | %8.1f | %5.2f |", l, n[1], n[2], n[3] / 1024, n[3] * 1024 / px)
    if (mb != 0) out = out sprintf(" %9d | %6.1f |", n[4], n[4] > 0 ? n[2] * 1e9 / (n[4] * mb) : 0)
    else out = out "           |        |"
    if (before != "") {
      split(before, b, " ")
      out = out sprintf(" %7.3f | %7.3f | %8.1f |", b[1], b[2], b[3] / 1024)
      if (mb != 0) out = out sprintf(" %6.1f |", b[4] > 0 ? b[2] * 1e9 / (b[4] * mb) : 0)
      else out = out "        |"
      out = out sprintf(" %5.2fx |", n[2] > 0 ? b[2] / n[2] : 0)
    }
    print out
  }'
}

header() {
  local h="| case                                         | wall s  | user s  | peak MB  | B/px  | pairs     | ns/mem |"
  [ -n "$baseline" ] && h="$h before wall | before user | before MB | before ns/mem | speed-up |"
  echo "$h"
}

echo "## canny (whole process)"
header
for side in $sides; do
  px=$((side * side))
  for img in ellipses texture; do
    f="$work/${img}_$side.pgm"
    stdin=$f row "canny $img $side" "$px" 0 canny/canny
    stdin=$f row "canny $img $side -s -o" "$px" 0 canny/canny -s s.pgm -o o.pgm
    stdin=$f row "canny $img $side -h 120 -l 40" "$px" 0 canny/canny -h 120 -l 40
    stdin=$f row "canny $img $side -h 120 -l 40 -s -o" "$px" 0 canny/canny -h 120 -l 40 \
      -s s.pgm -o o.pgm
    stdin=$f row "canny $img $side -h 200 -l 100" "$px" 0 canny/canny -h 200 -l 100
    stdin=$f row "canny $img $side -h 200 -l 100 -s -o" "$px" 0 canny/canny -h 200 -l 100 \
      -s s.pgm -o o.pgm
  done
done
echo

# The gradient pairs the Hough programs read: canny's, at the first side.
side=${sides%% *}
px=$((side * side))
for img in ellipses texture; do
  "$build/programs/canny/canny" -s "${img}_s.pgm" -o "${img}_o.pgm" <"${img}_$side.pgm" >/dev/null 2>&1
done
"$build/programs/canny/canny" -s three_s.pgm -o three_o.pgm <three.pgm >/dev/null 2>&1

echo "## Hough programs (ns/mem: user time per swept member)"
header
for box in 25 64 128 256; do
  row "hough_center synthetic 1024 box $box" $((1024 * 1024)) 100 hough_center/hough_center \
    -Bw $box -Bh $box synth_image.pgm synth_angle.pgm synth_mag.pgm r.pgm c.txt
done
for box in 25 64; do
  row "hough_center ellipses $side box $box" "$px" 100 hough_center/hough_center -Bw $box -Bh $box \
    "ellipses_$side.pgm" ellipses_o.pgm ellipses_s.pgm r.pgm c.txt
  row "hough_center texture $side box $box -e 20000" "$px" 100 hough_center/hough_center -e 20000 \
    -Bw $box -Bh $box "texture_$side.pgm" texture_o.pgm texture_s.pgm r.pgm c.txt
done
"$build/programs/hough_center/hough_center" "ellipses_$side.pgm" ellipses_o.pgm ellipses_s.pgm r.pgm \
  centres.txt >/dev/null 2>&1
for box in 25 64; do
  row "hough_area_orient ellipses $side box $box" "$px" 300 hough_area_orient/hough_area_orient \
    -Bw $box -Bh $box ellipses_o.pgm ellipses_s.pgm core.pgm
  row "hough_area_orient -c ellipses $side box $box" "$px" 300 \
    hough_area_orient/hough_area_orient -Bw $box -Bh $box -c 0.05 ellipses_o.pgm ellipses_s.pgm \
    centres.txt core.pgm
  row "hough_center_area ellipses $side box $box" "$px" 100 hough_center_area/hough_center_area \
    -Bw $box -Bh $box "ellipses_$side.pgm" ellipses_o.pgm ellipses_s.pgm r.pgm
done
row "hough_center three 256 box 89" 65536 100 hough_center/hough_center -Bw 89 -Bh 89 three.pgm \
  three_o.pgm three_s.pgm three_r.pgm three_c.txt
row "hough_area_orient -c three 256 box 89" 65536 300 hough_area_orient/hough_area_orient \
  -Bw 89 -Bh 89 -c 0.05 three_o.pgm three_s.pgm three_c.txt three_core.pgm
row "hough_center_area three 256 box 89" 65536 100 hough_center_area/hough_center_area -Bw 89 \
  -Bh 89 three.pgm three_o.pgm three_s.pgm three_r.pgm
echo

if [ "$have_cv" = 1 ]; then
  echo "## OpenCV GaussianBlur(5x5, 1) + Canny(L2gradient), in memory (median of $runs)"
  echo "| image | thresholds | 1 thread s | all threads s | canny whole process / 1 thread |"
  for side in $sides; do
    for img in ellipses texture; do
      for t in "255 1" "120 40" "200 100"; do
        set -- $t
        ours=$(stdin="${img}_$side.pgm" measure_one "canny" 0 "$build/programs/canny/canny" -h "$1" -l "$2")
        ours_so=$(stdin="${img}_$side.pgm" measure_one "canny" 0 "$build/programs/canny/canny" -h "$1" \
          -l "$2" -s s.pgm -o o.pgm)
        "$py" - "${img}_$side.pgm" "$1" "$2" "$runs" "${ours%% *}" "${ours_so%% *}" <<'EOF'
import sys, time, cv2, numpy as np
path, high, low, runs, ours, ours_so = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
data = open(path, 'rb').read()
parts = data.split(maxsplit=3)
w, h = int(parts[1]), int(parts[2])
img = np.frombuffer(data[-w * h:], dtype=np.uint8).reshape(h, w)
scale = 260.0 / 245.0
def timed(threads):
    cv2.setNumThreads(threads)
    ts = []
    for _ in range(runs):
        t = time.perf_counter()
        b = cv2.GaussianBlur(img, (5, 5), 1)
        cv2.Canny(b, low * scale, high * scale, L2gradient=True)
        ts.append(time.perf_counter() - t)
    return sorted(ts)[len(ts) // 2]
one = timed(1)
allt = timed(0)
print(f"| {path} | canny -h {high:g} -l {low:g} | {one:.3f} | {allt:.3f} | {ours / one:.2f} (with -s -o {ours_so / one:.2f}) |")
EOF
      done
    done
  done
  echo
else
  echo "(OpenCV yardstick skipped: python3-opencv not installed; --install-yardsticks installs it)"
fi

if [ "$have_sk" = 1 ]; then
  echo "## scikit-image hough_ellipse against hough_center + hough_area_orient -c (256 x 256, three ellipses, box 89)"
  read -r min_size max_size < <("$gen" three-sizes)
  ours_hc=$(measure_one hc 100 "$build/programs/hough_center/hough_center" -Bw 89 -Bh 89 three.pgm three_o.pgm \
    three_s.pgm three_r.pgm three_c.txt)
  ours_hao=$(measure_one hao 300 "$build/programs/hough_area_orient/hough_area_orient" -Bw 89 -Bh 89 -c 0.05 \
    three_o.pgm three_s.pgm three_c.txt three_core.pgm)
  # The same edge points: the pixels whose strength reaches the threshold
  # the Hough programs chose (by rank, 1% of the pixels).
  threshold=$("$build/programs/hough_center/hough_center" -Bw 89 -Bh 89 three.pgm three_o.pgm three_s.pgm \
    three_r.pgm three_c.txt 2>&1 >/dev/null | tr '\b' '\n' |
    sed -n 's/^Edge threshold used: \([0-9]*\).*/\1/p')
  "$py" - three_s.pgm "$threshold" "$min_size" "$max_size" "${ours_hc%% *}" "${ours_hao%% *}" <<'EOF'
import sys, time, numpy as np
from skimage.transform import hough_ellipse
path, threshold = sys.argv[1], int(sys.argv[2])
min_size, max_size, hc, hao = float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
data = open(path, 'rb').read()
parts = data.split(maxsplit=3)
w, h = int(parts[1]), int(parts[2])
edges = np.frombuffer(data[-w * h:], dtype=np.uint8).reshape(h, w) >= threshold
t = time.perf_counter()
found = hough_ellipse(edges, accuracy=5, threshold=20, min_size=int(min_size), max_size=int(max_size))
sk = time.perf_counter() - t
print("| edge points (strength >= %d) | scikit-image s | hough_center s | hough_area_orient -c s | ratio |" % threshold)
print(f"| {int(edges.sum())} | {sk:.2f} | {hc:.3f} | {hao:.3f} | {sk / (hc + hao):.0f}x ({len(found)} candidates found) |")
EOF
  echo
else
  echo "(scikit-image yardstick skipped: python3-skimage not installed; --install-yardsticks installs it)"
fi

if [ "$long_checks" = 1 ]; then
  echo "## Long checks of the fast forms"
  EP_EQUIVALENCE_PAIRS=200000000 "$build/tests/edges/edges_tests" \
    --gtest_filter='gradient_length.*:fast_angle_byte.*' | grep -E "OK|FAILED|of "
  check="$build/bench/inputs/check_equivalence"
  for side in $sides; do
    "$check" canny "ellipses_$side.pgm" "texture_$side.pgm" | grep -c "same bytes" |
      xargs echo "canny at $side: checks with the same bytes:"
  done
  if [ "$have_sk" = 1 ]; then
    "$py" - <<'EOF'
import os, numpy as np
from skimage import data, color, img_as_ubyte
for name in ["camera", "coins", "astronaut", "coffee", "chelsea", "brick", "grass", "gravel"]:
    img = getattr(data, name)()
    if img.ndim == 3:
        img = color.rgb2gray(img)
    img = img_as_ubyte(img)
    h, w = img.shape
    open(f"photo_{name}.pgm", "wb").write(b"P5\n%d %d\n255\n" % (w, h) + img.tobytes())
EOF
    "$check" canny photo_*.pgm | grep -v "same bytes" || echo "photographs: every check gave the same bytes"
    for p in photo_camera photo_coins; do
      "$build/programs/canny/canny" -s "${p}_s.pgm" -o "${p}_o.pgm" <"$p.pgm" >/dev/null 2>&1
      "$check" top "${p}_o.pgm" "${p}_s.pgm" 64 1 1.0
      "$check" top "${p}_o.pgm" "${p}_s.pgm" 200 60 0.2
    done
  fi
  "$check" top three_o.pgm three_s.pgm 89 90 0.2
  "$check" top synth_angle.pgm synth_mag.pgm 256 1 1.0
  # The centre votes' AVX2 path against the plain loops, every cell of the
  # grid, on canny's gradient pairs and the synthetic one.
  for box in 25 89; do
    "$check" center texture_o.pgm texture_s.pgm "$box" 255 500
  done
  for box in 25 89 256; do
    "$check" center ellipses_o.pgm ellipses_s.pgm "$box" 18 500
  done
  "$check" center ellipses_o.pgm ellipses_s.pgm 64 18 2.5
  "$check" center ellipses_o.pgm ellipses_s.pgm 64 60 1e20
  "$check" center synth_angle.pgm synth_mag.pgm 256 1 500
fi
