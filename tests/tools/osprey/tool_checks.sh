# Checks shared by the tool tests; sourced after `work` names a scratch folder.
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# expected-status description command...: runs the command with its output
# in $work/out and $work/err.
expect_status() {
  local expected=$1 what=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err"
  local status=$?
  [ "$status" -eq "$expected" ] || fail "$what: exit $status, expected $expected: $(cat "$work/err")"
}

# description line: the last command's output has that line.
expect_output() {
  grep -qxF -- "$2" "$work/out" || fail "$1: no line '$2' in: $(cat "$work/out")"
}

# name: reports the outcome and gives the script's exit status.
finish() {
  [ "$failures" -eq 0 ] && echo "$1: all checks passed"
  exit $((failures > 0))
}
