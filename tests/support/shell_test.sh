# Helpers for the tests written in bash: sourced, never run.

# unavailable REASON: the test cannot run here. It is skipped with the
# reason (exit status 77, which ctest reports as skipped); under CI (CI=true)
# the install script has installed every tool, so it fails instead.
unavailable() {
  if [ "${CI:-}" = true ]; then
    echo "FAILED: $1"
    exit 1
  fi
  echo "SKIPPED: $1"
  exit 77
}

# need TOOL...: every tool is on PATH, or the test is unavailable.
need() {
  local tool missing=()
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  [ ${#missing[@]} -eq 0 ] ||
    unavailable "not installed: ${missing[*]} (scripts/install_deps.sh installs them)"
}

failures=0

# check DESCRIPTION COMMAND...: runs the command and reports the check as ok
# or FAILED; a failure is counted, and the test goes on.
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

# check_equal DESCRIPTION EXPECTED ACTUAL: check that two texts are the same,
# showing both when they are not.
check_equal() {
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1"
    echo "  expected: $2"
    echo "  actual:   $3"
    failures=$((failures + 1))
  fi
}

# same_file DESCRIPTION EXPECTED ACTUAL: check that the two files hold the same
# bytes, showing the start of their difference when they do not.
same_file() {
  if cmp -s "$2" "$3"; then
    echo "ok: $1"
  else
    echo "FAILED: $1 ($2 and $3 differ)"
    diff "$2" "$3" 2>/dev/null | head -n 5
    failures=$((failures + 1))
  fi
}

# finish: the closing line, and the exit status of the whole test.
finish() {
  local checks_failed=$failures
  if [ "$checks_failed" -eq 0 ]; then
    echo "all checks passed"
    exit 0
  fi
  echo "$checks_failed checks failed"
  exit 1
}
