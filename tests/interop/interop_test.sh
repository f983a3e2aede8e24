#!/usr/bin/env bash
# The suite among the netpbm tools and ImageMagick, on a generated image of
# known ellipses:
#   - every PGM (and PPM) the programs write is read by pamfile, whole, as
#     the size it claims and the size it must have;
#   - what pnmdepth 255 and pamtopnm write is read by the four programs, with
#     the same outputs as the suite's own files; the 16-bit, plain and PAM
#     files they convert from are refused as the README says, and a maxgray
#     below 255 is taken as it stands;
#   - find_ellipses reads what pngtopnm, ppmtopgm and convert write: the
#     lossless ones give the table of the original, a JPEG finds the
#     ellipses that were drawn.
# Usage: interop_test.sh MAKE_ELLIPSES [PROGRAM=PATH]...
set -euo pipefail
make_ellipses=$1
shift
declare -A bin
for pair in "$@"; do
  bin[${pair%%=*}]=${pair#*=}
done
source "$(dirname "$0")/../support/shell_test.sh"
need pamfile pnmdepth pamtopnm pamtopam pnmtoplainpnm pnmtopng pngtopnm pgmtoppm ppmtopgm
# ImageMagick's convert, by its version line (another program of that name
# would not do).
convert=""
for candidate in /usr/bin/convert "$(command -v convert || true)"; do
  if [ -x "$candidate" ] && "$candidate" -version 2>/dev/null | grep ImageMagick >/dev/null; then
    convert=$candidate
    break
  fi
done
[ -n "$convert" ] ||
  unavailable "not installed: ImageMagick's convert (scripts/install_deps.sh installs it)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
rows=96 cols=128
"$make_ellipses" image $rows $cols image.pgm 6

has() { [ -n "${bin[$1]:-}" ]; }

# pamfile_says FILE DESCRIPTION: pamfile reads the whole of FILE (it checks
# that the raster is complete) and describes it so.
pamfile_says() {
  check_equal "pamfile reads $1 as $2" "$1:	$2" "$(pamfile "$1" 2>&1 || true)"
}

# run NAME PROGRAM ARGS...: standard output, standard error and exit status
# of one run, kept under NAME, with standard input from $stdin (or nothing).
run() {
  local name=$1 program=$2
  shift 2
  local status=0
  "${bin[$program]}" "$@" > "$name.out" 2> "$name.err" < "${stdin:-/dev/null}" || status=$?
  echo "$status" > "$name.status"
}

# The four programs on image.pgm, ang.in.pgm and mag.in.pgm of the current
# folder, every output kept there.
run_four() {
  if has canny; then
    stdin=image.pgm run canny canny -s strength.pgm -o orientation.pgm
    mv canny.out edges.pgm
  fi
  if has hough_center; then
    run hc hough_center -Bw 32 -Bh 32 -d 3 image.pgm ang.in.pgm mag.in.pgm marked.pgm centres.txt
  fi
  if has hough_area_orient; then
    run hao hough_area_orient -Bw 32 -Bh 32 -na 40 -no 90 -a1 0.1 ang.in.pgm mag.in.pgm core.pgm
  fi
  if has hough_center_area; then
    run hca hough_center_area -Bw 32 -Bh 32 -ny 30 -nx 30 -na 20 -a1 0.1 -d 2 image.pgm \
      ang.in.pgm mag.in.pgm drawn.pgm
  fi
}

if has canny; then
  "${bin[canny]}" -s mag.in.pgm -o ang.in.pgm < image.pgm > /dev/null 2>&1
else
  "$make_ellipses" gradients $rows $cols ang.in.pgm mag.in.pgm
fi

echo "== The suite's files, read by pamfile"
mkdir ours
cp image.pgm ang.in.pgm mag.in.pgm ours/
(cd ours && run_four)
pgm="PGM raw, $cols by $rows  maxval 255"
for file in image.pgm ang.in.pgm mag.in.pgm; do
  pamfile_says "$file" "$pgm"
done
cd ours
has canny && for file in edges.pgm strength.pgm orientation.pgm; do pamfile_says $file "$pgm"; done
has hough_center && for file in marked.pgm angle.pgm mag.pgm; do pamfile_says $file "$pgm"; done
has hough_area_orient && pamfile_says core.pgm "PGM raw, 90 by 40  maxval 255"
has hough_center_area && pamfile_says drawn.pgm "$pgm"
cd ..
if has find_ellipses; then
  "${bin[find_ellipses]}" -q -o overlay.ppm image.pgm > /dev/null
  "${bin[find_ellipses]}" -q -o overlay.png image.pgm > /dev/null
  pamfile_says overlay.ppm "PPM raw, $cols by $rows  maxval 255"
  pngtopnm overlay.png > overlay_png.ppm
  pamfile_says overlay_png.ppm "PPM raw, $cols by $rows  maxval 255"
fi

echo "== Files from pnmdepth 255 and pamtopnm, read by the four programs"
for file in image.pgm ang.in.pgm mag.in.pgm; do
  pnmdepth 65535 "$file" > "${file%.pgm}.16.pgm"
  pamtopam < "$file" > "${file%.pgm}.pam"
  pnmtoplainpnm "$file" > "${file%.pgm}.plain.pgm"
done
pamfile_says image.16.pgm "PGM raw, $cols by $rows  maxval 65535"
for variant in depth pam plain; do
  mkdir "$variant"
  for file in image.pgm ang.in.pgm mag.in.pgm; do
    case $variant in
      depth) pnmdepth 255 "${file%.pgm}.16.pgm" > "$variant/$file" ;;
      pam) pamtopnm "${file%.pgm}.pam" > "$variant/$file" ;;
      plain) pamtopnm "${file%.pgm}.plain.pgm" > "$variant/$file" ;;
    esac
  done
  (cd "$variant" && run_four)
  if diff -r ours "$variant" > "$variant.diff"; then
    echo "ok: the four programs give the same outputs on the $variant conversion as on the originals"
  else
    head -n 5 "$variant.diff"
    echo "FAILED: the four programs' outputs differ on the $variant conversion"
    failures=$((failures + 1))
  fi
done

# refused NAME EXPECTED_LINE PROGRAM ARGS...: one line and status 255.
refused() {
  local name=$1 line=$2
  shift 2
  run "$name" "$@"
  check_equal "$name refused with status 255" 255 "$(cat "$name.status")"
  check_equal "$name refused with one line" "$line" "$(cat "$name.err")"
}
maxgray_line="canny: error in fread_header: maxgray > 255"
magic_line="canny: error in fread_header: Not a raw PGM file"
if has canny; then
  stdin=image.16.pgm refused "canny_16_bit" "$maxgray_line" canny
  stdin=image.plain.pgm refused "canny_plain" "$magic_line" canny
  stdin=image.pam refused "canny_pam" "$magic_line" canny
fi
has hough_center &&
  refused "hough_center_16_bit" "$maxgray_line" hough_center image.pgm ang.in.16.pgm mag.in.pgm r.pgm c.txt
has hough_area_orient &&
  refused "hough_area_orient_plain" "$magic_line" hough_area_orient ang.in.pgm mag.in.plain.pgm core.pgm
has hough_center_area &&
  refused "hough_center_area_pam" "$magic_line" hough_center_area image.pgm ang.in.pam mag.in.pgm r.pgm

# A maxgray below 255: the bytes are taken as they stand, as if the header
# said 255; the echo copies keep them and say 255.
pnmdepth 100 image.pgm > image.100.pgm
pnmdepth 100 ang.in.pgm > ang.in.100.pgm
raster=$((rows * cols))
{ printf 'P5\n%d %d\n255\n' $cols $rows; tail -c $raster image.100.pgm; } > image.100_as_255.pgm
if has canny; then
  stdin=image.100.pgm run low canny
  stdin=image.100_as_255.pgm run low_as_255 canny
  same_file "canny takes the bytes of a maxgray-100 image as they stand" low_as_255.out low.out
fi
if has hough_center; then
  mkdir low && cd low
  run hc hough_center -Bw 32 -Bh 32 ../image.pgm ../ang.in.100.pgm ../mag.in.pgm marked.pgm centres.txt
  { printf 'P5\n%d %d\n255\n' $cols $rows; tail -c $raster ../ang.in.100.pgm; } > expected_angle.pgm
  same_file "hough_center copies a maxgray-100 angle image byte for byte under maxgray 255" \
    expected_angle.pgm angle.pgm
  cd ..
fi

if has find_ellipses; then
  echo "== Files from pngtopnm, ppmtopgm and ImageMagick, read by find_ellipses"
  "${bin[find_ellipses]}" -q image.pgm > table.tsv
  pnmtopng image.pgm > netpbm.png
  pngtopnm netpbm.png > from_pngtopnm.pgm
  pgmtoppm white image.pgm > netpbm.ppm
  ppmtopgm netpbm.ppm > from_ppmtopgm.pgm
  "$convert" image.pgm magick.png
  "$convert" image.pgm -depth 16 magick16.pgm
  "$convert" image.pgm -compress none magick_plain.pgm
  "$convert" image.pgm magick.pam
  "$convert" image.pgm -type TrueColor magick.ppm
  pamfile_says magick16.pgm "PGM raw, $cols by $rows  maxval 65535"
  pamfile_says magick_plain.pgm "PGM plain, $cols by $rows  maxval 255"
  pamfile_says magick.ppm "PPM raw, $cols by $rows  maxval 255"
  for file in from_pngtopnm.pgm from_ppmtopgm.pgm netpbm.png netpbm.ppm magick.png magick16.pgm \
              magick_plain.pgm magick.pam magick.ppm; do
    "${bin[find_ellipses]}" -q "$file" > "$file.tsv" 2> "$file.err" || true
    same_file "find_ellipses reads $file as the original" table.tsv "$file.tsv"
  done

  # Lossy: every drawn ellipse of at least the smallest reported size (2a
  # >= 8 pixels) is found, centre and semi-axes within half a pixel.
  "$convert" image.pgm -quality 90 magick.jpg
  "$make_ellipses" list $rows $cols > truth.txt
  "${bin[find_ellipses]}" -q magick.jpg > jpeg.tsv
  missed=$(awk -F'\t' 'NR == FNR { if (FNR > 1) { cx[FNR] = $1; cy[FNR] = $2; a[FNR] = $3; b[FNR] = $4 }; next }
    { if (2 * $3 < 8) next; hit = 0
      for (i in cx) { dx = cx[i] - $1; dy = cy[i] - $2; da = a[i] - $3; db = b[i] - $4
        if (dx * dx + dy * dy < 0.25 && da < 0.5 && da > -0.5 && db < 0.5 && db > -0.5) hit = 1 }
      if (!hit) print }' jpeg.tsv FS=' ' truth.txt)
  check "find_ellipses finds the drawn ellipses in a JPEG from convert${missed:+ (missed: $missed)}" \
    test -z "$missed"
fi
finish
