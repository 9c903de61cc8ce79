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
wine_env "$scenario"
# A run that was killed (ctest ends a test that takes too long with SIGKILL,
# so its trap did not run) may have left a server on the old prefix: end it
# before the prefix goes.
if [[ -d "$WINEPREFIX" ]]; then wine_stop; fi
rm -rf "$scenario"
mkdir -p "$scenario/wineprefix"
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

trap wine_stop EXIT

# As scripts/lib/wine.sh's wine_start does for the tree's prefix: a private
# display, a server that ends a minute after its last process, the prefix,
# frames drawn by Wine, and an idle GUI process, each step bounded and all
# with detached streams so that none holds the test's output.
wine_display || exit 1
wine_prepare || exit 1
wine_start_idle "$tree/standins/tools/wine_idle.exe" || exit 1

"$wine_loader" "$test_exe" "${arguments[@]}"
status=$?
wine_stop
trap - EXIT
if ((status == 0)); then
  rm -rf "$scenario"
else
  echo "installer_test: the prefix is kept in $scenario" >&2
fi
exit "$status"
