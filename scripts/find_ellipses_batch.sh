#!/usr/bin/env bash
# Runs find_ellipses on every image of a folder with GNU parallel, JOBS at a
# time, and writes one table per image and one combined table.
#
#   bash scripts/find_ellipses_batch.sh FOLDER OUTDIR [JOBS] [-- FIND_ELLIPSES_OPTIONS...]
#
# FOLDER       the images: its files and links to files (not its subfolders)
#              whose names end in .pgm .ppm .pnm .pam .png .jpg .jpeg .tif .tiff or
#              .webp, in any case
# OUTDIR       made when missing; gets IMAGE.tsv for each image (its file name
#              with .tsv added, so photo.png gives photo.png.tsv) and all.tsv:
#              the header "image<TAB>cx<TAB>cy..." then the rows of every
#              image, its file name in front, images in the order of their names
# JOBS         images at a time (default: one per processor)
# after --     options for every find_ellipses run (--min-size 20, -s 1.5, ...)
#
# FIND_ELLIPSES=PATH names the program; by default the tree's build
# (build/programs/find_ellipses/find_ellipses), else find_ellipses on PATH.
# Exit status 0 when every image gave its table; 1 when one or more failed
# (a line for each on standard error; their tables and all.tsv are not
# written), when there is no image, when OUTDIR cannot be made or written
# in, or without GNU parallel; 2 after a bad command line.
set -euo pipefail
me=find_ellipses_batch
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "$me: $1" >&2
  echo "usage: bash scripts/find_ellipses_batch.sh FOLDER OUTDIR [JOBS] [-- FIND_ELLIPSES_OPTIONS...]" >&2
  exit 2
}
fail() {
  echo "$me: $1" >&2
  exit 1
}

[ $# -ge 2 ] || usage "a folder of images and an output folder are needed"
folder=$1 out=$2
shift 2
jobs=""
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  jobs=$1
  shift
  [[ "$jobs" =~ ^[1-9][0-9]*$ ]] || usage "JOBS must be a whole number above 0, not '$jobs'"
fi
options=()
if [ $# -gt 0 ]; then
  [ "$1" = "--" ] || usage "unexpected argument '$1'"
  shift
  options=("$@")
fi
for option in ${options[@]+"${options[@]}"}; do
  case "$option" in
    -o* | --output* | --json | --csv | --no-header | -h | --help | --version)
      usage "find_ellipses option $option does not fit a batch of tables" ;;
  esac
done
[ -d "$folder" ] || usage "no folder '$folder'"
# The folders as paths no command reads as an option or an expression (a
# name beginning with a dash, or find's "!" and "("); the messages keep
# their names as given.
as_path() {
  case $1 in
    /*) printf '%s' "$1" ;;
    *) printf './%s' "$1" ;;
  esac
}
folder_path=$(as_path "$folder")
out_path=$(as_path "$out")

program=${FIND_ELLIPSES:-}
if [ -z "$program" ]; then
  if [ -x "$root/build/programs/find_ellipses/find_ellipses" ]; then
    program=$root/build/programs/find_ellipses/find_ellipses
  else
    program=$(command -v find_ellipses) || fail "find_ellipses not found: build it, install it or set FIND_ELLIPSES"
  fi
fi
command -v parallel >/dev/null || fail "GNU parallel is not installed (Debian: apt-get install parallel)"

# The images, by name: files and symbolic links to files (a link that
# leads nowhere too, so that it is reported, not passed over); a name that
# cannot stand in a table's first column (a tab or a line break in it) is
# refused before anything runs.
images=()
while IFS= read -r -d '' image; do
  name=${image##*/}
  [[ "$name" != *$'\t'* && "$name" != *$'\n'* ]] || fail "image name with a tab or line break: '$name'"
  images+=("$name")
done < <(find -H "$folder_path" -maxdepth 1 -mindepth 1 \( -xtype f -o -xtype l \) \
           \( -iname '*.pgm' -o -iname '*.ppm' -o -iname '*.pnm' -o -iname '*.pam' -o -iname '*.png' \
           -o -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.tif' -o -iname '*.tiff' \
           -o -iname '*.webp' \) -print0 |
         LC_ALL=C sort -z)
[ ${#images[@]} -gt 0 ] || fail "no images (.pgm .ppm .pnm .pam .png .jpg .jpeg .tif .tiff .webp) in '$folder'"

# The output folder, made and tried before any run: a folder that cannot
# be made or written in is one line naming it.
mkdir -p "$out_path" 2>/dev/null || fail "cannot make the output folder '$out'"
probe=$(mktemp "$out_path/.find_ellipses_batch.XXXXXX" 2>/dev/null) ||
  fail "cannot write in the output folder '$out'"
rm -f "$probe" "$out_path/all.tsv"

# One image: its table is written beside its final name and moved there only
# when find_ellipses succeeded, so that a table never stands half-written; a
# failure leaves its message in IMAGE.err for the report below. The shell's
# own complaints (a file it cannot make) are dropped: the report names them.
run_one() {
  local program=$1 folder=$2 out=$3 name=$4
  shift 4
  {
    rm -f "$out/$name.tsv" "$out/$name.err"
    if "$program" -q -j 1 "$@" -- "$folder/$name" > "$out/$name.tsv.part" 2> "$out/$name.err"; then
      mv "$out/$name.tsv.part" "$out/$name.tsv" && rm -f "$out/$name.err"
    else
      rm -f "$out/$name.tsv.part"
      [ ! -e "$out/$name.err" ] || [ -s "$out/$name.err" ] ||
        echo "find_ellipses failed without a message" > "$out/$name.err"
      return 1
    fi
  } 2> /dev/null
}
export -f run_one

parallel_options=(-0 -q --halt never)
[ -n "$jobs" ] && parallel_options+=(-j "$jobs")
printf '%s\0' "${images[@]}" |
  parallel "${parallel_options[@]}" run_one "$program" "$folder_path" "$out_path" {} \
    ${options[@]+"${options[@]}"} ||
  true

failed=0
for name in "${images[@]}"; do
  if [ ! -f "$out_path/$name.tsv" ]; then
    failed=$((failed + 1))
    if [ -s "$out_path/$name.err" ]; then
      echo "$me: $name failed: $(head -n 1 "$out_path/$name.err")" >&2
    else
      echo "$me: $name failed: its table could not be written in '$out'" >&2
    fi
    rm -f "$out_path/$name.err"
  fi
done
[ "$failed" -eq 0 ] || fail "$failed of ${#images[@]} images failed; no all.tsv written"

# The combined table, from tables that all begin with the same header.
header=$(head -n 1 "$out_path/${images[0]}.tsv")
for name in "${images[@]}"; do
  [ "$(head -n 1 "$out_path/$name.tsv")" = "$header" ] || fail "$name.tsv does not begin with the header of ${images[0]}.tsv"
done
combined() {
  printf 'image\t%s\n' "$header"
  for name in "${images[@]}"; do
    name=$name awk 'NR > 1 { print ENVIRON["name"] "\t" $0 }' "$out_path/$name.tsv"
  done
}
if ! combined > "$out_path/all.tsv.part" 2>/dev/null ||
   ! mv "$out_path/all.tsv.part" "$out_path/all.tsv" 2>/dev/null; then
  rm -f "$out_path/all.tsv.part"
  fail "cannot write all.tsv in '$out'"
fi
rows=$(($(wc -l < "$out_path/all.tsv") - 1))
echo "$me: ${#images[@]} images, $rows ellipses: $out/all.tsv" >&2
