#!/usr/bin/env bash
# packaging/package.sh <windows-tree> <output-folder> [--flutter-build DIR]
#                      [--sign PFX]
# The packaging steps of scripts/package, on a Windows tree that is built
# (corvane.exe; for the stand-in bundle, also the bundle target):
#   1. lays the bundle out in a private work folder: the tree's stand-in
#      bundle, or with --flutter-build corvane.exe of the tree (without any
#      symbols, as in the stand-in bundle) plus every DLL and the
#      whole data/ folder of DIR, the Windows release output of a Flutter
#      build; nothing else of the tree and no .exe of DIR;
#   2. checks it with scripts/check-bundle, and stops when that fails;
#      then writes corvane-<version>-x64-symbols.zip with
#      scripts/symbols-archive: the tree's copies, with their debug
#      information, of the bundle's images of ours (corvane.exe; for the
#      stand-in bundle also the stand-ins), by build id;
#   3. with --sign, signs corvane.exe (Authenticode, osslsigncode) before it
#      goes into either package;
#   4. makes corvane-<version>-x64.msi (signed too with --sign) and
#      corvane-<version>-x64.zip, the bundle in a folder "corvane";
#   5. moves the three into the output folder and prints their paths.
# The files of an earlier run are removed first, so a failed run leaves
# none behind that could be taken for its result.
#
# Signing reads the PFX's password from the environment variable
# CORVANE_SIGN_PASSWORD (it may be empty, but must be set). It reaches
# osslsigncode through a pipe from a shell builtin, never a command line or a
# file, and is never printed. No time-stamp server is asked, so the signatures are valid only
# while the certificate is.
#
# Exit status: 0 when the three files were made, 1 when a step failed (the check
# among them), 2 on a usage error.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

log() { echo "package: $*" >&2; }
usage() {
  echo "usage: packaging/package.sh <windows-tree> <output-folder>" \
       "[--flutter-build DIR] [--sign PFX]" >&2
  exit 2
}

(($# >= 2)) || usage
tree="$1"
out="$2"
shift 2
flutter_build=
pfx=
while (($#)); do
  case "$1" in
    --flutter-build) (($# >= 2)) || usage; flutter_build="$2"; shift 2 ;;
    --sign) (($# >= 2)) || usage; pfx="$2"; shift 2 ;;
    *) usage ;;
  esac
done

settings="$tree/packaging/package-settings.txt"
if [[ ! -f "$settings" ]]; then
  log "no $settings: configure the Windows tree first"
  exit 2
fi
declare -A setting
while IFS='=' read -r key value; do setting[$key]="$value"; done <"$settings"

if [[ -n "$flutter_build" && ! -d "$flutter_build" ]]; then
  log "no folder '$flutter_build'"
  exit 2
fi
if [[ -n "$pfx" ]]; then
  if [[ ! -r "$pfx" ]]; then
    log "cannot read '$pfx'"
    exit 2
  fi
  if [[ -z "${CORVANE_SIGN_PASSWORD+set}" ]]; then
    log "--sign needs the PFX's password in CORVANE_SIGN_PASSWORD"
    exit 2
  fi
  if ! command -v osslsigncode >/dev/null; then
    log "osslsigncode not found (scripts/bootstrap installs it)"
    exit 2
  fi
fi
if [[ ! -d "$out" ]]; then
  log "no folder '$out'"
  exit 2
fi

name="${setting[name]}"
msi="$(cd "$out" && pwd)/$name.msi"
zip="$(cd "$out" && pwd)/$name.zip"
symbols="$(cd "$out" && pwd)/$name-symbols.zip"
rm -f "$msi" "$zip" "$symbols"

work="$(mktemp -d "$out/.package.XXXXXX")" || exit 1
trap 'rm -rf "$work"' EXIT
bundle="$work/corvane"
mkdir "$bundle" || exit 1

# 1. The bundle.
if [[ -n "$flutter_build" ]]; then
  cp "${setting[exe]}" "$bundle/corvane.exe" &&
    "${setting[strip]}" --strip-all "$bundle/corvane.exe" || exit 1
  shopt -s nullglob nocaseglob
  for dll in "$flutter_build"/*.dll; do
    [[ -f "$dll" ]] && { cp -L "$dll" "$bundle/" || exit 1; }
  done
  shopt -u nullglob nocaseglob
  if [[ -d "$flutter_build/data" ]]; then
    cp -RL "$flutter_build/data" "$bundle/data" || exit 1
  fi
else
  if [[ ! -f "${setting[bundle]}/corvane.exe" ]]; then
    log "no stand-in bundle in ${setting[bundle]}: build the bundle target"
    exit 1
  fi
  cp -R "${setting[bundle]}/." "$bundle/" || exit 1
fi

# 2. The check. Its problems go to standard error; its closing count would
# name the work folder, which is gone afterwards.
"$root/scripts/check-bundle" "$bundle" >&2 2>"$work/check.log"
case $? in
  0) log "the bundle passed scripts/check-bundle" ;;
  1)
    log "the bundle failed scripts/check-bundle: no installer or zip made"
    exit 1
    ;;
  *)
    cat "$work/check.log" >&2
    exit 1
    ;;
esac

# The symbols of our images. Of a Flutter build, only corvane.exe is ours.
if [[ -n "$flutter_build" ]]; then
  symbol_images=("${setting[exe]}")
else
  IFS=';' read -ra symbol_images <<<"${setting[symbol_images]}"
fi
if ! "$root/scripts/symbols-archive" "$bundle" "$work/symbols.zip" \
     "${symbol_images[@]}" >"$work/symbols.log" 2>&1; then
  cat "$work/symbols.log" >&2
  log "making the symbols archive failed"
  exit 1
fi

# 3. and 4. Signing, the installer and the zip.
sign() {  # sign <file>: replaces the file with its signed copy
  # osslsigncode reads nothing from an empty password file, and takes a key
  # without a password when given none.
  local password=()
  if [[ -n "$CORVANE_SIGN_PASSWORD" ]]; then password=(-readpass /dev/fd/3); fi
  if ! osslsigncode sign -pkcs12 "$pfx" "${password[@]}" -n corvane \
       -in "$1" -out "$1.signed" </dev/null >"$work/sign.log" 2>&1 \
       3< <(printf '%s' "$CORVANE_SIGN_PASSWORD"); then
    cat "$work/sign.log" >&2
    log "signing ${1##*/} failed"
    return 1
  fi
  mv -f "$1.signed" "$1"
}
if [[ -n "$pfx" ]]; then sign "$bundle/corvane.exe" || exit 1; fi
if ! "$root/packaging/make_msi.sh" "$bundle" "${setting[version]}" \
     "${setting[icon]}" "$work/package.msi" >"$work/msi.log" 2>&1; then
  cat "$work/msi.log" >&2
  log "making the installer failed"
  exit 1
fi
if [[ -n "$pfx" ]]; then sign "$work/package.msi" || exit 1; fi
if ! (cd "$work" && cmake -E tar cf package.zip --format=zip corvane); then
  log "making the zip failed"
  exit 1
fi

# 5. All three or none.
mv -f "$work/package.msi" "$msi" && mv -f "$work/package.zip" "$zip" &&
  mv -f "$work/symbols.zip" "$symbols" || {
  rm -f "$msi" "$zip" "$symbols"
  exit 1
}
echo "$msi"
echo "$zip"
echo "$symbols"
