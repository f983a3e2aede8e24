#!/usr/bin/env bash
# scripts/find_ellipses_batch.sh on a folder of three generated images, two
# jobs at once: one table per image, the same as find_ellipses prints for it
# alone, and all.tsv made of them with the image names in front; then a
# folder with a broken image, one named with a dash holding links and a
# JPEG cut short, output folders that cannot be written, and command lines
# that are refused.
# Usage: batch_test.sh FIND_ELLIPSES MAKE_ELLIPSES
set -euo pipefail
find_ellipses=$1 make_ellipses=$2
here=$(cd "$(dirname "$0")" && pwd)
batch=$here/../../scripts/find_ellipses_batch.sh
source "$here/../support/shell_test.sh"
need parallel pnmtojpeg
export FIND_ELLIPSES=$find_ellipses

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Blanks in the folders too: they reach find_ellipses as one argument each.
images="$work/my images"
mkdir -p "$images/nested"
# In the order of their names; a leading dash, blanks and shell syntax in a
# name must reach find_ellipses untouched.
names=("-d.PGM" "a.pgm" 'b $(echo c).pgm')
"$make_ellipses" image 112 112 "$images/-d.PGM" 4
"$make_ellipses" image 96 128 "$images/a.pgm" 6
"$make_ellipses" image 128 160 "$images/${names[2]}" 8
"$make_ellipses" image 64 64 "$images/nested/not_this.pgm" 4
echo "not an image" > "$images/notes.txt"

out="$work/the tables"
if bash "$batch" "$images" "$out" 2 > "$work/batch.out" 2> "$work/batch.err"; then
  echo "ok: the batch exits 0"
else
  cat "$work/batch.err"
  echo "FAILED: the batch exited non-zero"
  failures=$((failures + 1))
fi

# What all.tsv must hold, from each image's own run.
printf 'image\t' > "$work/expected_all.tsv"
"$find_ellipses" -q "$images/a.pgm" | head -n 1 >> "$work/expected_all.tsv"
for name in "${names[@]}"; do
  "$find_ellipses" -q "$images/$name" > "$work/$name.alone"
  same_file "$name.tsv is find_ellipses' table of $name" "$work/$name.alone" "$out/$name.tsv"
  rows=0
  while IFS= read -r row; do
    printf '%s\t%s\n' "$name" "$row" >> "$work/expected_all.tsv"
    rows=$((rows + 1))
  done < <(tail -n +2 "$work/$name.alone")
  check "$name has ellipses in its table" test "$rows" -gt 0
done
same_file "all.tsv is the tables one after another, each row after its image's name" \
  "$work/expected_all.tsv" "$out/all.tsv"
(cd "$out" && ls -A) > "$work/listing"
printf '%s.tsv\n' all "${names[@]}" | LC_ALL=C sort > "$work/expected_listing"
LC_ALL=C sort -o "$work/listing" "$work/listing"
same_file "the output folder holds the tables and nothing else" "$work/expected_listing" "$work/listing"
check "standard output stays empty" test ! -s "$work/batch.out"

# A broken image: the others keep their tables, the broken one is named in
# one line, and no combined table stands (not even the earlier one).
head -c 100 "$images/a.pgm" > "$images/e.pgm"
status=0
bash "$batch" "$images" "$out" 2 2> "$work/broken.err" || status=$?
check "a broken image gives exit status 1" test "$status" -eq 1
check "the broken image is named with find_ellipses' reason" \
  grep -q "^find_ellipses_batch: e.pgm failed: find_ellipses: .*e.pgm: " "$work/broken.err"
check "no all.tsv after a failure" test ! -e "$out/all.tsv"
check "no table for the broken image" test ! -e "$out/e.pgm.tsv"
for name in "${names[@]}"; do
  same_file "$name.tsv still written beside the broken image" "$work/$name.alone" "$out/$name.tsv"
done
check "no partial or error files left" test -z "$(find "$out" -name '*.part' -o -name '*.err')"

# A folder whose name begins with a dash, given as a relative path, with an
# image that is a link to a file elsewhere, a link that leads nowhere and a
# JPEG cut short: the link is read, the other two fail with their reasons.
mkdir -p "$work/-photos" "$work/elsewhere"
"$make_ellipses" image 96 128 "$work/elsewhere/x.pgm" 6
ln -s ../elsewhere/x.pgm "$work/-photos/linked.pgm"
ln -s ../elsewhere/none.pgm "$work/-photos/gone.pgm"
pnmtojpeg "$images/a.pgm" > "$work/whole.jpg"
head -c "$(($(wc -c < "$work/whole.jpg") / 2))" "$work/whole.jpg" > "$work/-photos/cut.jpg"
status=0
(cd "$work" && bash "$batch" -photos -tables 2) 2> "$work/dash.err" || status=$?
check "a folder named with a dash: exit status 1 for its broken images" test "$status" -eq 1
"$find_ellipses" -q "$work/elsewhere/x.pgm" > "$work/x.alone"
same_file "an image that is a link is read" "$work/x.alone" "$work/-tables/linked.pgm.tsv"
check "a JPEG cut short fails with its decoder's reason" \
  grep -qx "find_ellipses_batch: cut.jpg failed: find_ellipses: ./-photos/cut.jpg: Premature end of JPEG file" \
  "$work/dash.err"
check "a link that leads nowhere fails, named" \
  grep -q "^find_ellipses_batch: gone.pgm failed: find_ellipses: ./-photos/gone.pgm: No such file" \
  "$work/dash.err"
check "no table for the JPEG cut short" test ! -e "$work/-tables/cut.jpg.tsv"

# An output folder that cannot be made, or (but for root, who writes
# anywhere) cannot be written in: one line naming it, and nothing run.
echo "a file" > "$work/plain"
unwritable=("$work/plain/tables|cannot make the output folder '$work/plain/tables'")
if [ "$(id -u)" -ne 0 ]; then
  mkdir "$work/read-only"
  chmod 555 "$work/read-only"
  unwritable+=("$work/read-only|cannot write in the output folder '$work/read-only'")
fi
for case in "${unwritable[@]}"; do
  IFS='|' read -r target reason <<< "$case"
  status=0
  bash "$batch" "$images" "$target" 2> "$work/unwritable.err" || status=$?
  check "exit status 1 for ${target#"$work/"}" test "$status" -eq 1
  check_equal "one line naming ${target#"$work/"}" "find_ellipses_batch: $reason" \
    "$(cat "$work/unwritable.err")"
done

# Command lines that are refused, with the exit status each gives.
mkdir "$work/empty"
cases=(
  "2|$images"
  "2|$images|$out|0"
  "2|$images|$out|2|extra"
  "2|$images|$out|--|--json"
  "2|$images|$out|--|-o|overlay.png"
  "2|$work/no_such_folder|$out"
  "1|$work/empty|$out"
)
for case in "${cases[@]}"; do
  IFS='|' read -r expected args_text <<< "$case"
  IFS='|' read -r -a args <<< "$args_text"
  shown=${args_text//"$work/"/}
  status=0
  bash "$batch" "${args[@]}" 2> "$work/refused.err" || status=$?
  check "exit status $expected for: ${shown//|/ }" test "$status" -eq "$expected"
  check "a reason line first for: ${shown//|/ }" grep -q "^find_ellipses_batch: " "$work/refused.err"
done
finish
