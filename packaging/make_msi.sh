#!/usr/bin/env bash
# packaging/make_msi.sh <bundle> <version> <icon> <output.msi>
# Makes the installer of a bundle: the WiX fragment listing every file and
# folder of the bundle (scripts/bundle-wxs), then the MSI from corvane.wxs
# with wixl. The output is replaced only once wixl has succeeded. wixl finds
# files only relative to its working directory, so it runs in a private work
# folder beside the output, with relative paths. Dollar is the variable that
# bundle-wxs writes for each "$" of a name, which wixl's preprocessor would
# otherwise take for its own. Used by the build's package targets and by
# scripts/package.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if (($# != 4)); then
  echo "usage: packaging/make_msi.sh <bundle> <version> <icon> <output.msi>" >&2
  exit 2
fi
bundle="$(realpath -e "$1")"
version="$2"
icon="$(realpath -e "$3")"
output="$(realpath -m "$4")"

work="$(mktemp -d "$(dirname "$output")/.msi.XXXXXX")"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/../scripts/bundle-wxs" "$bundle" "$work" "$work/files.wxs"
(cd "$work" && wixl -a x64 -D Version="$version" -D 'Dollar=$' \
  -D IconFile="$(realpath --relative-to="$work" "$icon")" -o package.msi \
  "$here/corvane.wxs" files.wxs)
mv -f "$work/package.msi" "$output"
