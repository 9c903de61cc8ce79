# Sourced by the scripts that run Windows programs. Each Windows build tree has
# its own Wine prefix (<tree>/wineprefix) and its own wineserver; nothing here
# touches another prefix.
#
# Every stage has a bound, so that a wedged wineserver or X server fails the
# run with a message within minutes instead of hanging until a CI limit.
# The servers and helper processes started here close descriptors 7-9, which
# the scripts use for their locks (flock): a server that outlived its run
# must not keep a lock held.
wine_loader=/usr/lib/wine/wine64
wine_server=/usr/lib/wine/wineserver

# Bounds in seconds. A fresh prefix takes 5-10 s to create on an idle
# machine; the rest takes well under a second.
wine_boot_seconds=300
wine_step_seconds=60
# The server of a prefix ends this long after its last process: a run that
# is killed before its stop step leaves no server behind for long.
wine_server_linger_seconds=60

# wine_env <tree>: exports the environment every Wine call of that tree uses.
wine_env() {
  export WINEPREFIX="$1/wineprefix"
  export WINEDEBUG=-all
  # The prefix's local application data folder, as every process of it
  # finds it (see wine_prepare): the user's usual one.
  export CORVANE_LOCAL_APPDATA="C:\\users\\${USER:-$(id -un)}\\AppData\\Local"
  # winemenubuilder would turn shortcuts made in a test prefix into menu
  # entries in the build machine's $HOME.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# wine_display: starts a private Xvfb (large enough for a 1920x1080 window at
# 144 dpi) and exports DISPLAY for it. Xvfb picks a free display number
# itself (-displayfd), so two runs started at once never share a server. A
# DISPLAY inherited from the caller is never used: what the tests see and
# capture must come from our own server, whatever desktop the developer has.
wine_display() {
  local number_file number= i
  number_file="$(mktemp)" || return 1
  Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp \
    3>"$number_file" </dev/null >/dev/null 2>&1 7>&- 8>&- 9>&- &
  wine_xvfb_pid=$!
  for i in $(seq 1 300); do
    number="$(cat "$number_file")"
    [[ "$number" =~ ^[0-9]+$ ]] && break
    number=
    kill -0 "$wine_xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$number_file"
  if [[ -z "$number" ]]; then
    if kill -0 "$wine_xvfb_pid" 2>/dev/null; then
      echo "wine: the virtual display (Xvfb) did not start within 30 s" >&2
    else
      echo "wine: the virtual display (Xvfb) ended at its start" >&2
    fi
    wine_stop_display
    return 1
  fi
  export DISPLAY=":$number"
  if ! timeout -k 5 "$wine_step_seconds" xdpyinfo >/dev/null 2>&1; then
    echo "wine: the virtual display $DISPLAY does not answer" >&2
    wine_stop_display
    return 1
  fi
}

# wine_step <seconds> <what> <command...>: runs one set-up command with
# detached streams; says what failed, with the command's last lines of
# output, and returns 1, when it fails or does not end in time.
wine_step() {
  local seconds="$1" what="$2" status output
  shift 2
  output="$(mktemp)" || return 1
  timeout -k 10 "$seconds" "$@" </dev/null >"$output" 2>&1 7>&- 8>&- 9>&-
  status=$?
  if ((status == 124 || status == 137)); then
    echo "wine: $what did not end within $seconds s (prefix $WINEPREFIX)" >&2
  elif ((status != 0)); then
    echo "wine: $what failed with exit code $status (prefix $WINEPREFIX)" >&2
    tail -5 "$output" | tr -d '\r' | sed 's/^/  /' >&2
  fi
  rm -f "$output"
  ((status == 0))
}

# wine_prepare: the server, the prefix and frames drawn by Wine, for the
# prefix of the environment (wine_env) on the display of wine_display.
wine_prepare() {
  mkdir -p "$WINEPREFIX"
  # The caller holds the prefix's lock, so a server found now was left by a
  # run that was killed before its stop step: its desktop and processes
  # belong to that run's display.
  local left
  if left="$(wine_find_server)"; then
    echo "wine: ending the wineserver (pid $left) that an earlier run left on $WINEPREFIX" >&2
    wine_server_pid="$left"
    wine_stop_server
  fi
  # Persistent, so that every test starts quickly; detached, so that the
  # server never holds a caller's pipe open.
  wine_step "$wine_step_seconds" "the wineserver start" \
    "$wine_server" "-p$wine_server_linger_seconds" || return 1
  wine_server_pid="$(wine_find_server)"
  wine_step "$wine_boot_seconds" "wineboot" "$wine_loader" wineboot.exe || return 1
  # Without a window manager, hiding a visible window stalls for 2 s unless
  # Wine manages its own frames.
  wine_step "$wine_step_seconds" "the registry setting of window frames" \
    "$wine_loader" reg.exe add 'HKCU\Software\Wine\X11 Driver' /v Managed \
    /t REG_SZ /d N /f || return 1
  # A crash must end the process: Wine's crash dialog, or a debugger started
  # through AeDebug, would hold the crashed process and the test's pipes.
  wine_step "$wine_step_seconds" "the registry setting of the crash dialog" \
    "$wine_loader" reg.exe add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog \
    /t REG_DWORD /d 0 /f || return 1
  if ! wine_aedebug_absent; then
    wine_step "$wine_step_seconds" "the removal of the AeDebug debugger" \
      "$wine_loader" reg.exe delete \
      'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f ||
      return 1
  fi
  # Each process finds its local application data folder in its own
  # environment, which Wine expands the setting with: CORVANE_LOCAL_APPDATA,
  # exported by wine_env. A test that runs programs in folders of their own
  # sets it for them, and changes nothing that other tests running at the
  # same time read (e2e/corvane_run_for_test.h).
  wine_step "$wine_step_seconds" "the registry setting of the local data folder" \
    "$wine_loader" reg.exe add \
    'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
    /v 'Local AppData' /t REG_EXPAND_SZ /d '%CORVANE_LOCAL_APPDATA%' /f
}

# wine_aedebug_absent: true when the prefix names no AeDebug debugger.
wine_aedebug_absent() {
  ! timeout -k 5 "$wine_step_seconds" "$wine_loader" reg.exe query \
    'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger \
    </dev/null >/dev/null 2>&1 7>&- 8>&- 9>&-
}

# wine_start <tree>: display, server, prefix, desktop and the idle GUI
# process, all with detached streams so that no helper process holds a
# test's pipes. With wine_keep_display=1 the caller's DISPLAY is used, after
# a check that it answers (scripts/run shows its window to the developer).
wine_start() {
  local tree="$1"
  wine_env "$tree"
  if [[ "${wine_keep_display:-0}" == 1 ]]; then
    timeout -k 5 "$wine_step_seconds" xdpyinfo >/dev/null 2>&1 || {
      echo "wine: the display $DISPLAY does not answer" >&2
      return 1
    }
  else
    wine_display || return 1
  fi
  wine_prepare || return 1
  if [[ -f "$tree/standins/tools/wine_idle.exe" ]]; then
    wine_start_idle "$tree/standins/tools/wine_idle.exe" || return 1
  fi
}

# wine_start_idle <wine_idle.exe>: starts the idle GUI process of the current
# prefix with detached streams and waits until the desktop is up. Until then
# the next GUI process started would start the desktop itself, and a test's
# runner would wait for the desktop to close the test's output pipes.
wine_start_idle() {
  local ready="$WINEPREFIX/wine_idle.ready"
  rm -f "$ready"
  "$wine_loader" "$1" "Z:${ready//\//\\}" </dev/null >/dev/null 2>&1 7>&- 8>&- 9>&- &
  wine_idle_pid=$!
  local i
  for i in $(seq 1 600); do
    [[ -e "$ready" ]] && return 0
    if ! kill -0 "$wine_idle_pid" 2>/dev/null; then
      wait "$wine_idle_pid"
      echo "wine: the idle GUI process ended at its start, exit code $?" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "wine: the desktop did not come up within 60 s" >&2
  return 1
}

# wine_find_server: prints the pid of the wineserver of $WINEPREFIX. A
# server works in its own folder, named after the prefix's device and inode.
wine_find_server() {
  local dev ino dir p
  read -r dev ino < <(stat -L -c '%d %i' "$WINEPREFIX" 2>/dev/null) || return 1
  dir="$(printf 'server-%x-%x' "$dev" "$ino")"
  local comm
  for p in /proc/[0-9]*; do
    read -r comm 2>/dev/null <"$p/comm" || continue
    [[ "$comm" == wineserver* ]] || continue
    [[ "$(readlink "$p/cwd" 2>/dev/null)" == */"$dir" ]] || continue
    echo "${p#/proc/}"
    return 0
  done
  return 1
}

# wine_process_state <pid>: the state letter of a process (R, S, T, ...);
# empty once it has ended (also while it waits to be reaped).
wine_process_state() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
  stat="${stat##*) }"
  stat="${stat%% *}"
  [[ "$stat" == [ZX] ]] || echo "$stat"
}

# wine_check: one look at the servers a suite depends on. Says what is wrong
# and returns 1 when the prefix's wineserver or our X server is gone,
# stopped, or does not answer a small request in time.
wine_check() {
  local state
  if [[ -n "${wine_server_pid:-}" ]]; then
    state="$(wine_process_state "$wine_server_pid")"
    case "$state" in
      "") echo "wine: the wineserver of $WINEPREFIX (pid $wine_server_pid) has ended" >&2
          return 1 ;;
      T) echo "wine: the wineserver of $WINEPREFIX (pid $wine_server_pid) is stopped" >&2
         return 1 ;;
    esac
  fi
  if [[ -n "${wine_xvfb_pid:-}" ]]; then
    state="$(wine_process_state "$wine_xvfb_pid")"
    case "$state" in
      "") echo "wine: the virtual display $DISPLAY (pid $wine_xvfb_pid) has ended" >&2
          return 1 ;;
      T) echo "wine: the virtual display $DISPLAY (pid $wine_xvfb_pid) is stopped" >&2
         return 1 ;;
    esac
  fi
  [[ "${1:-}" == probe ]] || return 0
  if ! timeout -k 5 "$wine_step_seconds" xdpyinfo >/dev/null 2>&1; then
    echo "wine: the display $DISPLAY did not answer within $wine_step_seconds s" >&2
    return 1
  fi
  if ! timeout -k 5 "$wine_step_seconds" "$wine_loader" reg.exe query \
       'HKCU\Software\Wine\X11 Driver' /v Managed </dev/null >/dev/null 2>&1; then
    echo "wine: the wineserver of $WINEPREFIX did not answer within $wine_step_seconds s" >&2
    return 1
  fi
}

# wine_watch <pid>: while process <pid> runs, looks at the servers every 5 s
# and has them answer a request every 30 s (wine_check). When something is
# wrong it sends SIGTERM to <pid> and returns 1; it returns 0 once <pid> has
# ended. Run it in the background beside a suite started under `timeout`,
# whose process group then gets the signal.
wine_watch() {
  local pid="$1" tick=0
  while kill -0 "$pid" 2>/dev/null; do
    sleep 5
    kill -0 "$pid" 2>/dev/null || break
    tick=$((tick + 1))
    local probe=
    if ((tick % 6 == 0)); then probe=probe; fi
    if ! wine_check $probe; then
      echo "wine: stopping the run" >&2
      kill -TERM "$pid" 2>/dev/null
      return 1
    fi
  done
  return 0
}

# wine_stop_display: ends our Xvfb, also when it is stopped.
wine_stop_display() {
  if [[ -n "${wine_xvfb_pid:-}" ]]; then
    kill -TERM "$wine_xvfb_pid" 2>/dev/null && kill -CONT "$wine_xvfb_pid" 2>/dev/null
    local i
    for i in $(seq 1 50); do
      kill -0 "$wine_xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$wine_xvfb_pid" 2>/dev/null
    wait "$wine_xvfb_pid" 2>/dev/null
  fi
  wine_xvfb_pid=
}

# wine_stop_server: ends the prefix's server and with it every process of
# the prefix; by force when the server is stopped or does not end in time.
wine_stop_server() {
  local pid="${wine_server_pid:-}" i
  [[ -n "$pid" ]] || pid="$(wine_find_server)" || return 0
  if [[ "$(wine_process_state "$pid")" != T ]]; then
    timeout -k 5 "$wine_step_seconds" "$wine_server" -k </dev/null >/dev/null 2>&1
    for i in $(seq 1 $((wine_step_seconds * 10))); do
      [[ -n "$(wine_process_state "$pid")" ]] || break
      sleep 0.1
    done
  fi
  if [[ -n "$(wine_process_state "$pid")" ]]; then
    kill -KILL "$pid" 2>/dev/null
    # Processes that were waiting for a server killed while stopped may
    # wait for ever: end those of this prefix too.
    local p comm
    for p in /proc/[0-9]*; do
      read -r comm 2>/dev/null <"$p/comm" || continue
      [[ "$comm" == *.exe || "$comm" == wine* ]] || continue
      grep -qzxF "WINEPREFIX=$WINEPREFIX" "$p/environ" 2>/dev/null &&
        kill -KILL "${p#/proc/}" 2>/dev/null
    done
  fi
  wine_server_pid=
}

# wine_stop: ends the idle process, the prefix's server and our Xvfb.
# Bounded like the start.
wine_stop() {
  if [[ -n "${wine_idle_pid:-}" ]]; then kill "$wine_idle_pid" 2>/dev/null || true; fi
  if [[ -n "${WINEPREFIX:-}" ]]; then wine_stop_server; fi
  wine_stop_display
  wine_idle_pid=
}
