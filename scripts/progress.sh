# Sourced by demo.sh and test.sh: long steps shown as one line each, their
# whole output kept in a log file.
#
#   run_step NAME LOG COMMAND...   runs COMMAND with its output appended to
#       LOG; shows "NAME ..." while it runs (on a terminal, with the build's
#       percentage as make reports it), then "ok" or "FAILED" and the time.
#       Returns the command's status.
#   step_results LOG               the test results of the last step in LOG:
#       ctest's pass line and the names of the tests that failed.

_step_mark="#### step:"

# Reads the command's output, appends it to the log and, on a terminal,
# redraws the line with the last "[ NN%]" make printed.
_step_follow() {
  local label=$1 log=$2 line percent=""
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [ -t 1 ] && [[ $line =~ ^\[\ *([0-9]+)%\] ]] && [ "${BASH_REMATCH[1]}" != "$percent" ]; then
      percent=${BASH_REMATCH[1]}
      printf '\r%s %s%%' "$label" "$percent"
    fi
  done
}

run_step() {
  local name=$1 log=$2 start=$SECONDS status=0
  shift 2
  printf '%s %s\n' "$_step_mark" "$name" >>"$log"
  printf '%s ...' "$name"
  # With pipefail the status is the command's; "||" keeps set -e callers
  # here until the result is shown.
  { set -o pipefail; "$@" 2>&1 | _step_follow "$name ..." "$log"; } || status=$?
  [ -t 1 ] && printf '\r\033[K%s ...' "$name"
  if [ "$status" -eq 0 ]; then
    printf ' ok (%d s)\n' $((SECONDS - start))
  else
    printf ' FAILED (%d s, exit %d; the output is in %s)\n' $((SECONDS - start)) "$status" "$log"
  fi
  return "$status"
}

step_results() {
  local log=$1
  awk -v mark="$_step_mark" '
    index($0, mark) == 1 { n = 0; listing = 0; next }
    /tests passed, .* tests failed out of/ { lines[n++] = "  " $0; next }
    /^The following tests FAILED:/ { listing = 1; lines[n++] = "  failed:"; next }
    listing && /^[ \t]+[0-9]+ - / { sub(/^[ \t]+/, ""); lines[n++] = "    " $0; next }
    listing { listing = 0 }
    END { for (i = 0; i < n; i++) print lines[i] }' "$log"
}
