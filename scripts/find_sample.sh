#!/usr/bin/env bash
# The main job: installs what the build needs, builds find_ellipses and runs
# it on the bundled sample image (or on the image given as the first
# argument), printing its table of ellipses and writing the image with the
# ellipses drawn and numbered to out/overlay.png (or to the file given as
# the second argument).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
image=$(realpath "${1:-$root/samples/ellipses.pgm}")
overlay=${2:-$root/out/overlay.png}

bash "$root/scripts/install_deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target find_ellipses >/dev/null
mkdir -p "$(dirname "$overlay")"
"$root/build/programs/find_ellipses/find_ellipses" -o "$overlay" "$image"
echo "overlay: $overlay"
