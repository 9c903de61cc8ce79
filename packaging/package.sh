#!/usr/bin/env bash
# packaging/package.sh <windows-tree> <output-folder> [--flutter-build DIR]
#                      [--sign PFX|pkcs11:URI [--cert PEM] [--pkcs11-module SO]
#                       (--timestamp URL... | --no-timestamp) [--sign-all]]
# The packaging steps of scripts/package, on a Windows tree that is built
# (corvane.exe; for the stand-in bundle, also the bundle target). Each is a
# function below, run in this order:
#   lay_out_bundle  the bundle, in a private work folder: the tree's stand-in
#                   bundle, or with --flutter-build corvane.exe and
#                   corvane_crash_handler.exe of the tree
#                   (without any symbols, as in the stand-in bundle) and
#                   their crash report settings (crash_reports.txt) plus
#                   every DLL and the whole data/ folder of DIR,
#                   the Windows release output of a Flutter build; nothing
#                   else of the tree and no .exe of DIR. scripts/bundle-intake
#                   takes them, and refuses what is not a regular file or
#                   folder and names that Windows cannot store: it lists
#                   each, and then nothing is made;
#   check_bundle    scripts/check-bundle, which stops the run when it fails;
#   sign_images     with --sign, corvane.exe and corvane_crash_handler.exe
#                   (Authenticode, osslsigncode)
#                   before it goes into either package, and the DLLs of
#                   ours: in the stand-in bundle all of them; of a Flutter
#                   build only with --sign-all, and then those that carry no
#                   signature yet (a vendor's, such as Microsoft's on the
#                   MSVC runtime, stays);
#   make_msi        corvane-<version>-x64.msi (signed too with --sign);
#   make_zip        corvane-<version>-x64.zip, the bundle in a folder
#                   "corvane" (packaging/make_zip.py);
#   make_symbols    corvane-<version>-x64-symbols.zip (scripts/
#                   symbols-archive): the tree's copies, with their debug
#                   information, of the bundle's images of ours (corvane.exe;
#                   for the stand-in bundle also the stand-ins), each under
#                   its build id; it is not shipped to users;
#   compare_lists   the MSI and the zip ship the same files and folders
#                   (scripts/compare-packages), or the run fails naming them;
#   write_sums      SHA256SUMS of the MSI and the zip, for sha256sum -c;
#   publish         the folder <output-folder>/corvane-<version>-x64, which
#                   holds every output file, replaces the earlier one in one
#                   step (scripts/replace-folder); then their paths are
#                   printed.
# Every step has a time limit, and ends with its children when it is over;
# one that a killed run left running ends within its own limit, and touches
# only that run's work folder.
#
# What a run leaves: the output folder's corvane-<version>-x64 appears,
# or is replaced, whole or not at all, even when the run is killed. A run
# that fails removes the earlier one, so that none is left behind that could
# be taken for its result; a run that is killed leaves it as it was. The work
# folder lies beside the output folder, never in it, and a run removes those
# that killed runs into the same output folder left. Runs into one output
# folder take turns.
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
# are valid only while the certificate is); --sign needs one or the other.
# Every signed file is verified against the signing certificate.
# packaging/sign.sh says more.
#
# Signing reads the PFX's password or the token's PIN from the environment
# variable CORVANE_SIGN_PASSWORD (it may be empty, but must be set), and
# takes it out of the environment before anything else runs, so that no
# child process inherits it. It reaches osslsigncode and openssl through a
# pipe from a shell builtin, never a command line, a file or an
# environment, and is never printed.
#
# Exit status: 0 when the packages were made, 1 when a step failed (the
# intake and the check among them), 2 on a usage error.

# Before anything runs.
# declare +x: a variable of the same name that came exported from the
# environment stays exported when assigned.
declare +x password_given="${CORVANE_SIGN_PASSWORD+set}"
declare +x password="${CORVANE_SIGN_PASSWORD-}"
unset CORVANE_SIGN_PASSWORD

set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Bundle names are UTF-8, and every tool here reads them so (file names in
# Python, the order of sort).
export LC_ALL=C.UTF-8
python=/usr/bin/python3
source "$root/scripts/lib/limited.sh"
source "$root/packaging/sign.sh"

# The time limits of the steps, in seconds. A Flutter build's data/ may
# hold a few hundred MB; wixl compresses all of it.
readonly lock_seconds=1800 copy_seconds=600 check_seconds=600 \
  symbols_seconds=900 msi_seconds=1800 zip_seconds=900 compare_seconds=300 \
  publish_seconds=300

log() { echo "package: $*" >&2; }
usage() {
  echo "usage: packaging/package.sh <windows-tree> <output-folder>" \
       "[--flutter-build DIR] [--sign PFX|pkcs11:URI [--cert PEM]" \
       "[--pkcs11-module SO] (--timestamp URL... | --no-timestamp)" \
       "[--sign-all]]" >&2
  exit 2
}

parse_arguments() {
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
    log "--cert, --pkcs11-module, --timestamp, --no-timestamp and" \
        "--sign-all go with --sign"
    exit 2
  fi
}

read_settings() {
  local settings="$tree/packaging/package-settings.txt" key value
  if [[ ! -f "$settings" ]]; then
    log "no $settings: configure the Windows tree first"
    exit 2
  fi
  declare -gA setting
  while IFS='=' read -r key value; do setting[$key]="$value"; done <"$settings"
  name="${setting[name]}"
}

check_inputs() {
  if [[ -n "$flutter_build" && ! -d "$flutter_build" ]]; then
    log "no folder '$flutter_build'"
    exit 2
  fi
  if [[ -n "$sign_key" ]]; then
    sign_check || exit
    if [[ -z "$password_given" ]]; then
      log "--sign needs the PFX's password or the token's PIN in" \
          "CORVANE_SIGN_PASSWORD"
      exit 2
    fi
  fi
  if [[ ! -d "$out" ]]; then
    log "no folder '$out'"
    exit 2
  fi
  out="$(cd "$out" && pwd)"
  published="$out/$name"
  # The packages' times are the commit's, the same in every clone of it.
  if [[ -z "${SOURCE_DATE_EPOCH-}" ]]; then
    SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct 2>/dev/null)"
  fi
  export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-315532800}"
}

# Takes the output folder's lock for the rest of the run, removes what
# killed runs into it left, and makes this run's work folder beside it.
make_work_folder() {
  local parent="${out%/*}" stale
  exec 9<"$out"
  if ! flock -w "$lock_seconds" 9; then
    log "another run into $out did not finish within $lock_seconds s"
    exit 1
  fi
  work_prefix="${parent:-/}/.${out##*/}.package-work."
  for stale in "$work_prefix"*; do
    [[ -d "$stale" ]] && rm -rf "$stale"
  done
  work="$(mktemp -d "${work_prefix}XXXXXX")" || {
    log "cannot make a work folder beside $out"
    exit 1
  }
  bundle="$work/corvane"
  sign_work="$work"
  trap 'rm -rf "$work"' EXIT
}

# A failed run leaves no earlier packages that could be taken for its result.
fail() {
  [[ -n "${1:-}" ]] && log "$1"
  if [[ -e "$published" ]]; then
    mv -T "$published" "$work/earlier" && rm -rf "$work/earlier"
  fi
  exit 1
}

# quiet_step <seconds> <log> <message> <command...>: runs a step whose
# output matters only when it fails; then shows it and fails the run.
quiet_step() {
  local seconds="$1" output="$work/$2.log" message="$3"
  shift 3
  if ! limited "$seconds" "$@" >"$output" 2>&1; then
    cat "$output" >&2
    fail "$message"
  fi
}

lay_out_bundle() {
  local intake=("$python" "$root/scripts/bundle-intake")
  if [[ -n "$flutter_build" ]]; then
    intake+=(--flutter-build "$flutter_build")
  else
    if [[ ! -f "${setting[bundle]}/corvane.exe" ]]; then
      fail "no stand-in bundle in ${setting[bundle]}: build the bundle target"
    fi
    intake+=("${setting[bundle]}")
  fi
  limited "$copy_seconds" "${intake[@]}" "$bundle" >&2
  case $? in
    0) ;;
    1) fail "the bundle cannot take what is refused above: no installer or zip made" ;;
    *) fail ;;
  esac
  # strip would write the time of the run into the header (see
  # shell/strip_bundle.cmake).
  if [[ -n "$flutter_build" ]]; then
    limited "$copy_seconds" cp "${setting[exe]}" "$bundle/corvane.exe" &&
      limited "$copy_seconds" cp "${setting[handler]}" \
        "$bundle/corvane_crash_handler.exe" &&
      limited "$copy_seconds" env SOURCE_DATE_EPOCH=0 "${setting[strip]}" \
        --strip-all "$bundle/corvane.exe" \
        "$bundle/corvane_crash_handler.exe" &&
      limited "$copy_seconds" cp "${setting[crash_settings]}" \
        "$bundle/crash_reports.txt" || fail
  fi
}

# Its problems go to standard error; its closing count would name the work
# folder, which is gone afterwards.
check_bundle() {
  limited "$check_seconds" "$root/scripts/check-bundle" "$bundle" >&2 \
    2>"$work/check.log"
  case $? in
    0) log "the bundle passed scripts/check-bundle" ;;
    1) fail "the bundle failed scripts/check-bundle: no installer or zip made" ;;
    *) cat "$work/check.log" >&2; fail ;;
  esac
}

# Of a Flutter build, only corvane.exe and its crash handler are ours.
make_symbols() {
  local images
  if [[ -n "$flutter_build" ]]; then
    images=("${setting[exe]}" "${setting[handler]}")
  else
    IFS=';' read -ra images <<<"${setting[symbol_images]}"
  fi
  quiet_step "$symbols_seconds" symbols "making the symbols archive failed" \
    "$python" "$root/scripts/symbols-archive" \
    "$bundle" "$work/$name-symbols.zip" "${images[@]}"
  outputs+=("$name-symbols.zip")
}

# corvane.exe, and the DLLs that are ours to sign; sign_file says why it
# failed.
sign_images() {
  local dll dlls
  sign_prepare && sign_file "$bundle/corvane.exe" &&
    sign_file "$bundle/corvane_crash_handler.exe" || fail
  if [[ -n "$flutter_build" ]] && ((!sign_all)); then return 0; fi
  mapfile -d '' dlls < <(find "$bundle" -maxdepth 1 -type f -iname '*.dll' \
                           -print0 | LC_ALL=C sort -z)
  for dll in "${dlls[@]}"; do
    if [[ -n "$flutter_build" ]] && sign_is_signed "$dll"; then
      log "${dll##*/} is signed already: left as it is"
      continue
    fi
    sign_file "$dll" || fail
  done
}

make_msi() {
  quiet_step "$msi_seconds" msi "making the installer failed" \
    "$root/packaging/make_msi.sh" "$bundle" \
    "${setting[version]}" "${setting[icon]}" "$work/$name.msi"
  outputs+=("$name.msi")
}

make_zip() {
  limited "$zip_seconds" "$python" "$root/packaging/make_zip.py" "$bundle" \
    corvane "$work/$name.zip" || fail "making the zip failed"
  outputs+=("$name.zip")
}

compare_lists() {
  limited "$compare_seconds" "$python" "$root/scripts/compare-packages" \
    "$work/$name.msi" "$work/$name.zip" >&2 2>"$work/compare.log"
  case $? in
    0) ;;
    1) fail "the installer and the zip do not ship the same files: none made" ;;
    *) cat "$work/compare.log" >&2; fail ;;
  esac
}

write_sums() {
  (cd "$work" && sha256sum "$name.msi" "$name.zip" >SHA256SUMS) ||
    fail "writing SHA256SUMS failed"
  outputs+=(SHA256SUMS)
}

# Every output file (the steps list theirs, in the work folder, in
# `outputs`) goes into one folder, which then takes the place of the earlier
# one in a single step.
outputs=()
publish() {
  local file
  mkdir "$work/publish" || fail
  for file in "${outputs[@]}"; do
    mv "$work/$file" "$work/publish/$file" || fail
  done
  limited "$publish_seconds" "$python" "$root/scripts/replace-folder" \
    "$work/publish" "$published" || fail "putting $published in place failed"
  for file in "${outputs[@]}"; do echo "$published/$file"; done
}

parse_arguments "$@"
read_settings
check_inputs
make_work_folder
lay_out_bundle
check_bundle
if [[ -n "$sign_key" ]]; then sign_images; fi
make_msi
if [[ -n "$sign_key" ]]; then sign_file "$work/$name.msi" || fail; fi
make_zip
make_symbols
compare_lists
write_sums
publish
