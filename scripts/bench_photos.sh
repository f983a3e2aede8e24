#!/usr/bin/env bash
# The photograph benchmark: find_ellipses and the EdgeDrawing yardstick
# (OpenCV contrib, Debian's python3-opencv) on the annotated photographs of
# bench/photos, on coins.png enlarged 2, 4 and 8 times, and on coins.png
# tiled 10 x 10 and 20 x 20, in one run; prints precision, recall, F and
# time per kind of scene and overall side by side, the precision-recall
# curve of find_ellipses' score and its average precision, as Markdown.
#
#   bash scripts/bench_photos.sh [--find PATH] [--sets photos,scale,tiles,bars]
#        [--keep DIR] [--min-iou 0.8] [--timeout SECONDS] [--verbose]
#
# --find PATH      the find_ellipses to measure (default: $FIND_ELLIPSES, else
#                  build/find_ellipses/find_ellipses of this tree)
# --sets LIST      comma-separated sets (default all four)
# --keep DIR       generate into DIR and keep the images, every row table
#                  (DIR/<set>/<detector>/<stem>.tsv), times.tsv, report.md and
#                  listing.txt (per image: true, false and missed rows);
#                  otherwise a temporary folder, removed at the end
# --min-iou F      region IoU from which a row matches an ellipse (default 0.8)
# --timeout S      longest find_ellipses run on one image (default 600)
# --verbose        also print the per-image listing
#
# Needs /usr/bin/python3 with NumPy, SciPy and OpenCV's contrib module
# (Debian's python3-opencv). Exit status 1 when find_ellipses failed on an
# image, 2 on a usage error.
set -euo pipefail
cd "$(dirname "$0")/.."

find="${FIND_ELLIPSES:-}" sets="photos,scale,tiles,bars" keep="" min_iou=0.8 timeout=600 verbose=()
while [ $# -gt 0 ]; do
  case "$1" in
    --find) find="$2"; shift 2 ;;
    --sets) sets="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    --min-iou) min_iou="$2"; shift 2 ;;
    --timeout) timeout="$2"; shift 2 ;;
    --verbose) verbose=(--verbose); shift ;;
    -h|--help) sed -n '2,27p' "$0"; exit 0 ;;
    *) sed -n '2,27p' "$0" >&2; exit 2 ;;
  esac
done
if [ -z "$find" ]; then
  find=build/find_ellipses/find_ellipses
fi
if [ ! -x "$find" ]; then
  echo "bench_photos.sh: no find_ellipses at '$find' (give --find PATH or set FIND_ELLIPSES)" >&2
  exit 2
fi
find="$(cd "$(dirname "$find")" && pwd)/$(basename "$find")"

if [ -n "$keep" ]; then
  work="$keep"
  mkdir -p "$work"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi
/usr/bin/python3 bench/photos/bench.py --find "$find" --sets "$sets" --work "$work" \
  --min-iou "$min_iou" --timeout "$timeout" "${verbose[@]}"
