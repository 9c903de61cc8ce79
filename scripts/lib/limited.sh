# Sourced by the packaging scripts: steps with a time limit.
#
# limited <seconds> <command...> runs the command and ends it, and its
# children, once it has run that long (exit status 124, or 137 when it had
# to be killed), with a line on standard error. timeout gives the command a
# process group of its own, which an interrupt sent to the script's group
# does not reach: the traps here hand it on. Descriptor 9, the packaging
# scripts' lock, is closed for the command, so that a step left running by
# a killed script does not hold the lock for the next run.
step_pid=

limited() {
  local seconds="$1" status
  shift
  timeout -k 10 "$seconds" "$@" 9<&- &
  step_pid=$!
  wait "$step_pid"
  status=$?
  step_pid=
  if ((status == 124 || status == 137)); then
    echo "${0##*/}: ${1##*/} did not finish within $seconds s: stopped" >&2
  fi
  return "$status"
}

stop_step() {
  if [[ -n "$step_pid" ]]; then kill -TERM "$step_pid" 2>/dev/null; fi
  exit 1
}
trap stop_step INT TERM HUP
