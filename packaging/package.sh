#!/usr/bin/env bash
# packaging/package.sh <windows-tree> <output-folder> [--flutter-build DIR]
#                      [--sign PFX|pkcs11:URI [--cert PEM] [--pkcs11-module SO]
#                       (--timestamp URL... | --no-timestamp) [--sign-all]]
# The packaging steps of scripts/package, on a Windows tree that is built
# (corvane.exe; for the stand-in bundle, also the bundle target):
#   1. lays the bundle out in a private work folder: the tree's stand-in
#      bundle, or with --flutter-build corvane.exe of the tree (without its
#      debug information, as in the stand-in bundle) plus every DLL and the
#      whole data/ folder of DIR, the Windows release output of a Flutter
#      build; nothing else of the tree and no .exe of DIR;
#   2. checks it with scripts/check-bundle, and stops when that fails;
#   3. with --sign, signs corvane.exe (Authenticode, osslsigncode) before it
#      goes into either package, and the DLLs of ours: in the stand-in
#      bundle all of them; of a Flutter build only with --sign-all, and
#      then those that carry no signature yet (a vendor's, such as
#      Microsoft's on the MSVC runtime, stays);
#   4. makes corvane-<version>-x64.msi (signed too with --sign) and
#      corvane-<version>-x64.zip, the bundle in a folder "corvane", and
#      SHA256SUMS of both (for sha256sum -c);
#   5. moves them into the output folder and prints the paths of the MSI
#      and the zip.
# The files of an earlier run are removed first, so a failed run leaves
# none behind that could be taken for its result.
#
# Unsigned, the packages are the same bytes for the same commit and inputs,
# wherever and whenever they are made: the images carry no link time, the
# MSI and the zip the commit's time (SOURCE_DATE_EPOCH, unless already set),
# and nothing random. Signed ones differ only in their signatures.
#
# The key is a PKCS#12 file, or with a pkcs11: URI one on a token, used
# through the token's module (--pkcs11-module; p11-kit's proxy otherwise)
# with its certificate from --cert. Each signature gets an RFC 3161
# time-stamp from the first --timestamp server that answers; when none
# does, nothing is made. --no-timestamp signs without one (the signatures
# are valid only while the certificate is). Every signed file is verified
# against the signing certificate. packaging/sign.sh says more.
#
# Signing reads the PFX's password or the token's PIN from the environment
# variable CORVANE_SIGN_PASSWORD (it may be empty, but must be set), once,
# and takes it out of the environment of every command run here. It reaches
# osslsigncode through a pipe from a shell builtin, never a command line or
# a file, and is never printed.
#
# Exit status: 0 when both files were made, 1 when a step failed (the check
# among them), 2 on a usage error.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

log() { echo "package: $*" >&2; }
usage() {
  echo "usage: packaging/package.sh <windows-tree> <output-folder>" \
       "[--flutter-build DIR] [--sign PFX|pkcs11:URI [--cert PEM]" \
       "[--pkcs11-module SO] (--timestamp URL... | --no-timestamp)" \
       "[--sign-all]]" >&2
  exit 2
}
source "$root/packaging/sign.sh"

(($# >= 2)) || usage
tree="$1"
out="$2"
shift 2
flutter_build=
sign_key=
sign_cert=
sign_module=
sign_timestamps=()
sign_no_timestamp=0
sign_all=0
while (($#)); do
  case "$1" in
    --flutter-build) (($# >= 2)) || usage; flutter_build="$2"; shift 2 ;;
    --sign) (($# >= 2)) || usage; sign_key="$2"; shift 2 ;;
    --cert) (($# >= 2)) || usage; sign_cert="$2"; shift 2 ;;
    --pkcs11-module) (($# >= 2)) || usage; sign_module="$2"; shift 2 ;;
    --timestamp) (($# >= 2)) || usage; sign_timestamps+=("$2"); shift 2 ;;
    --no-timestamp) sign_no_timestamp=1; shift ;;
    --sign-all) sign_all=1; shift ;;
    *) usage ;;
  esac
done
if [[ -z "$sign_key" ]] && {
     [[ -n "$sign_cert$sign_module" ]] ||
       ((${#sign_timestamps[@]} + sign_no_timestamp + sign_all > 0))
   }; then
  log "--cert, --pkcs11-module, --timestamp, --no-timestamp and --sign-all" \
      "go with --sign"
  exit 2
fi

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
# Read once; no command started here sees it in its environment.
sign_secret="${CORVANE_SIGN_PASSWORD-}"
sign_secret_set="${CORVANE_SIGN_PASSWORD+set}"
unset CORVANE_SIGN_PASSWORD
if [[ -n "$sign_key" ]]; then
  sign_check || exit
  if [[ -z "$sign_secret_set" ]]; then
    log "--sign needs the PFX's password or the token's PIN in" \
        "CORVANE_SIGN_PASSWORD"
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
sums="$(cd "$out" && pwd)/SHA256SUMS"
rm -f "$msi" "$zip" "$sums"

# The packages' times are the commit's, the same in every clone of it.
if [[ -z "${SOURCE_DATE_EPOCH-}" ]]; then
  SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct 2>/dev/null)" ||
    SOURCE_DATE_EPOCH=
fi
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-315532800}"

work="$(mktemp -d "$out/.package.XXXXXX")" || exit 1
trap 'rm -rf "$work"' EXIT
sign_work="$work"
bundle="$work/corvane"
mkdir "$bundle" || exit 1

# 1. The bundle.
if [[ -n "$flutter_build" ]]; then
  # strip would write the time of the run into the header (see
  # shell/strip_bundle.cmake).
  cp "${setting[exe]}" "$bundle/corvane.exe" &&
    SOURCE_DATE_EPOCH=0 "${setting[strip]}" --strip-debug \
      "$bundle/corvane.exe" || exit 1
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

# 3. and 4. Signing, the installer and the zip.
# sign_images: corvane.exe, and the DLLs that are ours to sign.
sign_images() {
  local dll
  sign_file "$bundle/corvane.exe" || return 1
  if [[ -n "$flutter_build" ]] && ((!sign_all)); then return 0; fi
  shopt -s nullglob nocaseglob
  local dlls=("$bundle"/*.dll)
  shopt -u nullglob nocaseglob
  for dll in "${dlls[@]}"; do
    if [[ -n "$flutter_build" ]] &&
       osslsigncode extract-signature -in "$dll" -out "$work/present.sig" \
         </dev/null >/dev/null 2>&1; then
      log "${dll##*/} is signed already: left as it is"
      continue
    fi
    sign_file "$dll" || return 1
  done
}
if [[ -n "$sign_key" ]]; then
  sign_prepare && sign_images || exit 1
fi
if ! "$root/packaging/make_msi.sh" "$bundle" "${setting[version]}" \
     "${setting[icon]}" "$work/package.msi" >"$work/msi.log" 2>&1; then
  cat "$work/msi.log" >&2
  log "making the installer failed"
  exit 1
fi
if [[ -n "$sign_key" ]]; then sign_file "$work/package.msi" || exit 1; fi
if ! /usr/bin/python3 "$root/packaging/make_zip.py" "$bundle" corvane \
     "$work/package.zip"; then
  log "making the zip failed"
  exit 1
fi
mkdir "$work/out" &&
  mv "$work/package.msi" "$work/out/$name.msi" &&
  mv "$work/package.zip" "$work/out/$name.zip" &&
  (cd "$work/out" && sha256sum "$name.msi" "$name.zip" >SHA256SUMS) || exit 1

# 5. All or none.
mv -f "$work/out/$name.msi" "$msi" && mv -f "$work/out/$name.zip" "$zip" &&
  mv -f "$work/out/SHA256SUMS" "$sums" || {
  rm -f "$msi" "$zip" "$sums"
  exit 1
}
echo "$msi"
echo "$zip"
