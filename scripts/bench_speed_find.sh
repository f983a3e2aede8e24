#!/usr/bin/env bash
# The speed benchmark of find_ellipses: its time against the EdgeDrawing
# yardstick (OpenCV contrib, Debian's python3-opencv) per class of image, its
# thread scaling and its peak memory per pixel, in one run (about two minutes
# after the build).
#
#   bash scripts/bench_speed_find.sh [--find PATH] [--baseline PATH] [--runs N]
#        [--classes LIST] [--keep DIR] [--no-threads] [--no-memory]
#
# --find PATH      the find_ellipses to time (default: $FIND_ELLIPSES, else the
#                  one this script builds in build-bench/)
# --baseline PATH  another find_ellipses binary, timed beside it in the class table
# --runs N         runs per image, the median kept (default 1 for photos and
#                  generated, 3 for the single large images and the thread table)
# --classes LIST   comma-separated, of photos,generated,crowded,4096,texture
#                  (default all)
# --keep DIR       generate into DIR and keep the inputs there
# --no-threads     leave out the thread scaling table
# --no-memory      leave out the memory table
#
# Classes: photos, the photographs of bench/photos/images; generated, the
# scenes of make_scenes' sets clear and large (seed 1) and make_ellipses'
# scene at 128 to 2048 a side; crowded, 50 ellipses at 1024 x 1024
# (bench/find_ellipses/crowded.py, seed 1); 4096, make_ellipses' scene at
# 4096 x 4096; texture, make_bench_image's edge-dense texture at 2048 x 2048.
# Thread scaling (when find_ellipses has --threads): --threads 1, 2, 4, 8 on
# the 4096 scene and on the scene at 8320 x 5536 (46 megapixels), with
# whether each table is byte-identical to one thread's. Memory: peak resident
# set (as bench/inputs/run_timed reports it) over pixels on the scene at 4096
# and 8192 a side and the texture at 4096 and 8192, against a goal of 8 bytes
# per pixel.
# Exit status 1 when a find_ellipses run failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

find="${FIND_ELLIPSES:-}" baseline="" runs="" classes="" keep="" no_threads=0 no_memory=0
while [ $# -gt 0 ]; do
  case "$1" in
    --find) find=$(realpath "$2"); shift 2 ;;
    --baseline) baseline=$(realpath "$2"); shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --classes) classes="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    --no-threads) no_threads=1; shift ;;
    --no-memory) no_memory=1; shift ;;
    *) sed -n '2,30p' "$0" >&2; exit 2 ;;
  esac
done
py=/usr/bin/python3  # Debian's, which has NumPy and OpenCV (not the first python3 on PATH)

echo "== Building" >&2
build="$root/build-bench"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DEP_BENCHMARKS=ON >/dev/null
# At most 4 compilers: the machines this runs on are often shared.
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
cmake --build "$build" -j"$jobs" --target find_ellipses make_scenes make_ellipses \
  make_bench_image run_timed >/dev/null
[ -z "$find" ] && find="$build/programs/find_ellipses/find_ellipses"

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  work=$(cd "$keep" && pwd)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# Only the inputs this run reads.
wanted() { [ -z "$classes" ] || [[ ",$classes," == *",$1,"* ]]; }
echo "== Generating the inputs into $work" >&2
if wanted generated; then
  mkdir -p "$work/generated"
  for set in clear large; do
    "$build/tools/make_scenes" "$set" "$work/scenes" 1
    for f in "$work/scenes"/*.p?m; do mv "$f" "$work/generated/"; done
    rm -rf "$work/scenes"
  done
  for side in 128 256 512 1024 2048; do
    "$build/tools/make_ellipses" image "$side" "$side" "$work/generated/ellipses_$side.pgm"
  done
fi
wanted crowded && "$py" bench/find_ellipses/crowded.py "$work/crowded_1024.pgm" 1024 50 1
if wanted 4096 || [ "$no_threads" = 0 ] || [ "$no_memory" = 0 ]; then
  "$build/tools/make_ellipses" image 4096 4096 "$work/ellipses_4096.pgm"
fi
wanted texture && "$build/bench/inputs/make_bench_image" texture 2048 "$work/texture_2048.pgm"
if [ "$no_threads" = 0 ]; then
  "$build/tools/make_ellipses" image 5536 8320 "$work/ellipses_8320x5536.pgm"
fi
if [ "$no_memory" = 0 ]; then
  "$build/tools/make_ellipses" image 8192 8192 "$work/ellipses_8192.pgm"
  "$build/bench/inputs/make_bench_image" texture 4096 "$work/texture_4096.pgm"
  "$build/bench/inputs/make_bench_image" texture 8192 "$work/texture_8192.pgm"
fi

args=(--find "$find" --inputs "$work" --photos bench/photos/images
  --timer "$build/bench/inputs/run_timed")
[ -n "$baseline" ] && args+=(--baseline "$baseline")
[ -n "$runs" ] && args+=(--runs "$runs")
[ -n "$classes" ] && args+=(--classes "$classes")
[ "$no_threads" = 1 ] && args+=(--no-threads)
[ "$no_memory" = 1 ] && args+=(--no-memory)
echo "== Running" >&2
"$py" bench/find_ellipses/speed.py "${args[@]}"
