#!/usr/bin/env bash
# Runs find_ellipses of two builds on the benchmark's generated scenes, the
# bundled sample and the committed photographs, and fails unless their
# tables (TSV and JSON), standard error, exit status and overlays are byte for
# byte the same. A change that must keep the finder's results compares a
# build of the previous commit with a build of the change.
# Usage: scripts/compare_find_ellipses.sh BUILD_A BUILD_B [SEED...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
a=$(cd "$1" && pwd)
b=$(cd "$2" && pwd)
shift 2
seeds=("$@")
[ ${#seeds[@]} -eq 0 ] && seeds=(1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The path of a program in a build tree: programs/NAME/NAME, or NAME/NAME in
# a build of the tree before its programs moved under programs/.
program() {
  if [ -x "$1/programs/$2/$2" ]; then echo "$1/programs/$2/$2"; else echo "$1/$2/$2"; fi
}

inputs=("$root/samples/ellipses.pgm" "$root"/samples/photos/*.png)
for seed in "${seeds[@]}"; do
  "$a/tools/make_scenes" all "$work/scenes_$seed" "$seed" >/dev/null
  while IFS= read -r f; do inputs+=("$f"); done < <(find "$work/scenes_$seed" -type f \
    \( -name '*.pgm' -o -name '*.png' -o -name '*.ppm' -o -name '*.jpg' \) | sort)
done

# run_one BUILD OUT IMAGE: the TSV table with its overlay, and the JSON table.
run_one() {
  local fe out=$2 image=$3 name status=0
  fe=$(program "$1" find_ellipses)
  name=$(printf '%s' "$image" | md5sum | cut -c1-12)
  "$fe" -o "$out/$name.ppm" "$image" >"$out/$name.tsv" 2>"$out/$name.err" || status=$?
  echo "$status" >"$out/$name.status"
  "$fe" -q --json "$image" >"$out/$name.json" 2>>"$out/$name.err" || echo "$?" >>"$out/$name.status"
}
export -f run_one program
for side in a b; do
  mkdir -p "$work/$side"
  build=$a
  [ "$side" = b ] && build=$b
  printf '%s\n' "${inputs[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_one "$0" "$1" "$2"' \
    "$build" "$work/$side" {}
done
if diff -r "$work/a" "$work/b" >/dev/null; then
  echo "find_ellipses agrees: ${#inputs[@]} images, $(ls "$work/a" | wc -l) files compared"
else
  diff -rq "$work/a" "$work/b" | head -n 20
  echo "find_ellipses differs" >&2
  exit 1
fi
