# Sourced by the scripts that run Windows programs. Each Windows build tree has
# its own Wine prefix (<tree>/wineprefix) and its own wineserver; nothing here
# touches another prefix.
wine_loader=/usr/lib/wine/wine64
wine_server=/usr/lib/wine/wineserver

# wine_env <tree>: exports the environment every Wine call of that tree uses.
wine_env() {
  export WINEPREFIX="$1/wineprefix"
  export WINEDEBUG=-all
  # winemenubuilder would turn shortcuts made in a test prefix into menu
  # entries in the build machine's $HOME.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# wine_display: make sure DISPLAY names a running X server; starts a private
# Xvfb (large enough for a 1920x1080 window at 144 dpi) when there is none.
wine_display() {
  if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then return; fi
  local n
  for n in $(seq 90 130); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then break; fi
  done
  Xvfb ":$n" -screen 0 2560x1600x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
  wine_xvfb_pid=$!
  export DISPLAY=":$n"
  local i
  for i in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && return
    sleep 0.1
  done
  echo "wine: the virtual display did not start" >&2
  return 1
}

# wine_start <tree>: server, prefix, desktop and the idle GUI process, all with
# detached streams so that no helper process holds a test's pipes.
wine_start() {
  local tree="$1"
  wine_env "$tree"
  wine_display
  mkdir -p "$WINEPREFIX"
  # Detached, so the persistent server never holds a caller's pipe open.
  "$wine_server" -p </dev/null >/dev/null 2>&1
  "$wine_loader" wineboot.exe </dev/null >/dev/null 2>&1
  # Without a window manager, hiding a visible window stalls for 2 s unless
  # Wine manages its own frames.
  "$wine_loader" reg.exe add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    </dev/null >/dev/null 2>&1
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
  "$wine_loader" "$1" "Z:${ready//\//\\}" </dev/null >/dev/null 2>&1 &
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

wine_stop() {
  if [[ -n "${wine_idle_pid:-}" ]]; then kill "$wine_idle_pid" 2>/dev/null || true; fi
  "$wine_server" -k 2>/dev/null || true
  "$wine_server" -w 2>/dev/null || true
  if [[ -n "${wine_xvfb_pid:-}" ]]; then kill "$wine_xvfb_pid" 2>/dev/null || true; fi
  wine_idle_pid=
  wine_xvfb_pid=
}
