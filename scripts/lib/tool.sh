# Sourced by the shell tools: their messages, and steps with a time limit.
#
# log <words...> writes "<tool>: <words>" on standard error, where <tool> is
# tool_name (the script's file name unless the script sets it).
# fail [<words...>] logs the words, when there are any, and exits with 1.
#
# limited <seconds> <command...> runs the command and ends it, and its
# children, once it has run that long (exit status 124, or 137 when it had
# to be killed), with a line on standard error. timeout gives the command a
# process group of its own, which an interrupt sent to the script's group
# does not reach: the traps here hand it on. Descriptor 9, the packaging
# scripts' lock, is closed for the command, so that a step left running by
# a killed script does not hold the lock for the next run.
tool_name="${tool_name:-${0##*/}}"
step_pid=

log() { echo "$tool_name: $*" >&2; }

fail() {
  (($#)) && log "$@"
  exit 1
}

limited() {
  local seconds="$1" status
  shift
  timeout -k 10 "$seconds" "$@" 9<&- &
  step_pid=$!
  wait "$step_pid"
  status=$?
  step_pid=
  if ((status == 124 || status == 137)); then
    log "${1##*/} did not finish within $seconds s: stopped"
  fi
  return "$status"
}

stop_step() {
  if [[ -n "$step_pid" ]]; then kill -TERM "$step_pid" 2>/dev/null; fi
  exit 1
}
trap stop_step INT TERM HUP
