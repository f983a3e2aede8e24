#!/usr/bin/env bash
# The manual pages as they are installed: each renders through man and
# groff without a single warning, carries its version, and names every
# option that its program's usage text lists.
# Usage: man_pages_test.sh MAN_DIR [PROGRAM=PATH]...
set -euo pipefail
man_dir=$1
shift
source "$(dirname "$0")/../support/shell_test.sh"
need man groff

# Warnings of every kind (w), not groff's "all", which leaves out the
# undefined macros, strings and registers that a typo makes.
pages=("$man_dir"/man1/*.1 "$man_dir"/man3/*.3)
for page in "${pages[@]}"; do
  name=$(basename "$page")
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null)
  check "$name renders through man without warnings" test -z "$warnings"
  [ -n "$warnings" ] && echo "$warnings" | head -n 5
  warnings=$(groff -man -ww -z "$page" 2>&1)
  check "$name renders through groff -ww without warnings" test -z "$warnings"
  [ -n "$warnings" ] && echo "$warnings" | head -n 5
  check "$name has its version filled in" test -z "$(grep -o '@[A-Z_]*@' "$page")"
done

# The options of a usage text: the "[-y0 float: ..." lines of the Hough
# programs, the "  -s, --sigma F" lines of find_ellipses.
usage_options() {
  sed -n -e 's/^\[\(-[A-Za-z0-9?]*\).*/\1/p' \
         -e 's/^ *\(-[a-z]\), \(--[a-z-]*\).*/\1 \2/p' -e 's/^ *\(--[a-z-]*\).*/\1/p' |
    tr ' ' '\n'
}

for pair in "$@"; do
  program=${pair%%=*} path=${pair#*=}
  page=$man_dir/man1/$program.1
  if [ "$program" = find_ellipses ]; then
    usage=$("$path" --help)
  else
    usage=$("$path" -h 2>&1 || true)
  fi
  options=$(usage_options <<< "$usage")
  check "$program: its usage text lists options" test -n "$options"
  for option in $options; do
    check "$program.1 describes $option" grep -qF -- "${option//-/\\-}" "$page"
  done
done
finish
