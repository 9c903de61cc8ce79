#!/usr/bin/env bash
# packaging/installer_test.sh <windows-tree> <installer_test.exe> [arguments...]
# Runs the installer test program in a fresh Wine prefix of its own
# (<tree>/packaging/installer-test/wineprefix, made anew on every run), so
# that the installs start from a machine that never saw corvane and leave the
# tree's test prefix alone. Arguments of the form --name=/absolute/path are
# handed on as Windows paths (Z: is the Linux root). The prefix is removed
# when the test passes and kept for a look when it fails.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree="$1"
test_exe="$2"
shift 2
source "$root/scripts/lib/wine.sh"

scenario="$tree/packaging/installer-test"
rm -rf "$scenario"
mkdir -p "$scenario/wineprefix"
wine_env "$scenario"
# Installed shortcuts would otherwise also become Linux menu entries in the
# home folder.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"

arguments=()
for argument in "$@"; do
  if [[ "$argument" == --*=/* ]]; then
    path="${argument#*=}"
    argument="${argument%%=*}=Z:${path//\//\\}"
  fi
  arguments+=("$argument")
done

wine_idle_pid=
stop() {
  if [[ -n "$wine_idle_pid" ]]; then kill "$wine_idle_pid" 2>/dev/null || true; fi
  "$wine_server" -k 2>/dev/null || true
  "$wine_server" -w 2>/dev/null || true
  if [[ -n "${wine_xvfb_pid:-}" ]]; then kill "$wine_xvfb_pid" 2>/dev/null || true; fi
  wine_xvfb_pid=
}
trap stop EXIT

# As scripts/lib/wine.sh's wine_start does for the tree's prefix: a display,
# a persistent server, the prefix, frames drawn by Wine, and an idle GUI
# process, all with detached streams so that none holds the test's output.
wine_display || exit 1
"$wine_server" -p </dev/null >/dev/null 2>&1
"$wine_loader" wineboot.exe </dev/null >/dev/null 2>&1
"$wine_loader" reg.exe add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
  </dev/null >/dev/null 2>&1
wine_start_idle "$tree/standins/tools/wine_idle.exe" || exit 1

"$wine_loader" "$test_exe" "${arguments[@]}"
status=$?
stop
trap - EXIT
if ((status == 0)); then
  rm -rf "$scenario"
else
  echo "installer_test: the prefix is kept in $scenario" >&2
fi
exit "$status"
