# Helpers for the tests written in bash: sourced, never run.

# need TOOL...: every tool is on PATH, or the test is skipped with the reason
# (exit status 77, which ctest reports as skipped). Under CI (CI=true) the
# install script has installed them, so a missing one fails the test instead.
need() {
  local tool missing=()
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local reason="not installed: ${missing[*]} (scripts/install_deps.sh installs them)"
  if [ "${CI:-}" = true ]; then
    echo "FAILED: $reason"
    exit 1
  fi
  echo "SKIPPED: $reason"
  exit 77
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
