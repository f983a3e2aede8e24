#!/usr/bin/env bash
# Benchmarks find_ellipses against the EdgeDrawing yardstick (OpenCV contrib,
# Debian's python3-opencv) on generated scenes with exact truth and on the
# photographs in samples/photos, in one run, and prints their scores side by
# side.
#
#   bash scripts/bench_find_ellipses.sh [--install-yardsticks] [--find PATH]
#        [--seed N] [--sets LIST] [--keep DIR] [--timeout SECONDS]
#
# --install-yardsticks  install python3-opencv and python3-numpy from Debian first
# --find PATH           the find_ellipses to run (default: $FIND_ELLIPSES, else the
#                       one this script builds, when the project has it)
# --seed N              seed of the generated scenes (default 1)
# --sets LIST           comma-separated sets to run (default all, photos included)
# --keep DIR            generate into DIR and keep the scenes and tables there
# --timeout SECONDS     longest a find_ellipses run may take on one image (default 60)
#
# The suite itself never needs OpenCV: without it the script says so and runs
# find_ellipses alone. Exit status 1 when find_ellipses failed on an image.
set -euo pipefail
cd "$(dirname "$0")/.."

install=0 find="${FIND_ELLIPSES:-}" seed=1 sets="" keep="" timeout=60
while [ $# -gt 0 ]; do
  case "$1" in
    --install-yardsticks) install=1; shift ;;
    --find) find="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --sets) sets="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    --timeout) timeout="$2"; shift 2 ;;
    *) sed -n '2,19p' "$0" >&2; exit 2 ;;
  esac
done

if [ "$install" = 1 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q python3-opencv python3-numpy
fi

echo "== Building" >&2
bash scripts/install_deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DEP_TESTS=OFF >/dev/null
targets=(make_scenes)
# The target list is read whole: grep -q would close the pipe early, and
# under pipefail the writer's broken pipe would read as "no such target".
if cmake --build build-bench --target help | grep '\.\.\. find_ellipses$' >/dev/null; then
  targets+=(find_ellipses)
fi
cmake --build build-bench -j"$(nproc)" --target "${targets[@]}" >/dev/null
if [ -z "$find" ] && [ -x build-bench/programs/find_ellipses/find_ellipses ]; then
  find=build-bench/programs/find_ellipses/find_ellipses
fi

if [ -n "$keep" ]; then
  work="$keep"
  mkdir -p "$work"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi
echo "== Generating the scenes (seed $seed) into $work" >&2
build-bench/tools/make_scenes all "$work/scenes" "$seed"

args=(--scenes "$work/scenes" --photos samples/photos --out "$work/runs" --timeout "$timeout")
[ -n "$find" ] && args+=(--find "$find")
[ -n "$sets" ] && args+=(--sets "$sets")
echo "== Running" >&2
/usr/bin/python3 bench/find_ellipses/bench.py "${args[@]}"
