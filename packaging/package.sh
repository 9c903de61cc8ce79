#!/usr/bin/env bash
# packaging/package.sh <windows-tree> <output-folder> [--flutter-build DIR]
#                      [--sign PFX|pkcs11:URI [--cert PEM] [--pkcs11-module SO]
#                       (--timestamp URL... [--timestamp-ca PEM] |
#                        --no-timestamp)
#                       [--sign-all [--vendor-ca PEM] [--re-sign-broken]]]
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
#                   its problems and notes are shown on standard error, and
#                   its findings (--json) published as check-bundle.json;
#   sign_images     with --sign, every PE image of ours (Authenticode,
#                   osslsigncode; found by its contents, whatever its name)
#                   before it goes into either package: in the stand-in
#                   bundle all of them, data/app.so among them; of a Flutter
#                   build its .exe files (all from the tree), and the rest
#                   only with --sign-all: then those that carry no signature
#                   yet are signed, and a vendor's signature (such as
#                   Microsoft's on the MSVC runtime) stays when it verifies
#                   (its digest, and a chain to the system's authorities or
#                   --vendor-ca's); one that does not is named and fails the
#                   run, or with --re-sign-broken is replaced by ours;
#   make_msi        corvane-<version>-x64.msi (signed too with --sign);
#   make_zip        corvane-<version>-x64.zip, the bundle in a folder
#                   "corvane" (packaging/make_zip.py);
#   make_symbols    corvane-<version>-x64-symbols.zip (scripts/
#                   symbols-archive): every image of the bundle under the
#                   key symbol stores use (build id, or time stamp and
#                   size), those of ours (corvane.exe; for the stand-in
#                   bundle also the stand-ins) as the tree's copies with
#                   their debug information, and the PDBs of the Flutter
#                   build that match its DLLs; it is not shipped to users;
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
# that fails or is killed leaves the earlier one as it was: what was
# published stays published, and the run's failure says that nothing new
# was made. The work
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
# time-stamp from the first --timestamp server whose stamp verifies (its
# imprint is of that signature, its signer chains to the system's
# authorities or --timestamp-ca's); when none gives one, nothing is made. --no-timestamp signs without one (the signatures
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

# Before anything runs. scripts/package, which sources this file to run the
# same steps after its build, has done this already.
# declare +x: a variable of the same name that came exported from the
# environment stays exported when assigned.
if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  declare +x password_given="${CORVANE_SIGN_PASSWORD+set}"
  declare +x password="${CORVANE_SIGN_PASSWORD-}"
  unset CORVANE_SIGN_PASSWORD
fi

set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Bundle names are UTF-8, and every tool here reads them so (file names in
# Python, the order of sort).
export LC_ALL=C.UTF-8
python=/usr/bin/python3
tool_name=package
source "$root/scripts/lib/tool.sh"
source "$root/packaging/sign.sh"

# The time limits of the steps, in seconds. A Flutter build's data/ may
# hold a few hundred MB; wixl compresses all of it.
readonly lock_seconds=1800 copy_seconds=600 check_seconds=600 \
  symbols_seconds=900 msi_seconds=1800 zip_seconds=900 compare_seconds=300 \
  publish_seconds=300

usage() {
  if [[ "$form" == tool ]]; then
    echo "usage: scripts/package [--flutter-build DIR] [--sign PFX|pkcs11:URI" \
         "[--cert PEM] [--pkcs11-module SO] (--timestamp URL..." \
         "[--timestamp-ca PEM] | --no-timestamp) [--sign-all [--vendor-ca PEM]" \
         "[--re-sign-broken]]] [--output FOLDER] [windows-tree]" >&2
  else
    echo "usage: packaging/package.sh <windows-tree> <output-folder>" \
         "[--flutter-build DIR] [--sign PFX|pkcs11:URI [--cert PEM]" \
         "[--pkcs11-module SO] (--timestamp URL... [--timestamp-ca PEM] |" \
         "--no-timestamp) [--sign-all [--vendor-ca PEM] [--re-sign-broken]]]" >&2
  fi
  exit 2
}

# parse_arguments <form> <arguments...>: the one reading of the options, for
# both commands. Form "steps" is this script's: <windows-tree>
# <output-folder> first. Form "tool" is scripts/package's: at most one
# windows-tree, anywhere, and --output FOLDER (the tree unless given).
parse_arguments() {
  form="$1"
  shift
  local positional=()
  tree=
  out=
  flutter_build=
  sign_key=
  sign_cert=
  sign_module=
  sign_timestamps=()
  sign_timestamp_ca=
  sign_no_timestamp=0
  sign_all=0
  sign_vendor_ca=
  sign_re_sign_broken=0
  while (($#)); do
    case "$1" in
      --flutter-build) (($# >= 2)) || usage; flutter_build="$2"; shift 2 ;;
      --sign) (($# >= 2)) || usage; sign_key="$2"; shift 2 ;;
      --cert) (($# >= 2)) || usage; sign_cert="$2"; shift 2 ;;
      --pkcs11-module) (($# >= 2)) || usage; sign_module="$2"; shift 2 ;;
      --timestamp) (($# >= 2)) || usage; sign_timestamps+=("$2"); shift 2 ;;
      --no-timestamp) sign_no_timestamp=1; shift ;;
      --sign-all) sign_all=1; shift ;;
      --timestamp-ca) (($# >= 2)) || usage; sign_timestamp_ca="$2"; shift 2 ;;
      --vendor-ca) (($# >= 2)) || usage; sign_vendor_ca="$2"; shift 2 ;;
      --re-sign-broken) sign_re_sign_broken=1; shift ;;
      --output)
        [[ "$form" == tool ]] && (($# >= 2)) || usage
        out="$2"
        shift 2
        ;;
      -*) usage ;;
      *) positional+=("$1"); shift ;;
    esac
  done
  if [[ "$form" == tool ]]; then
    ((${#positional[@]} <= 1)) || usage
    tree="${positional[0]:-$root/build/windows}"
    out="${out:-$tree}"
  else
    ((${#positional[@]} == 2)) || usage
    tree="${positional[0]}"
    out="${positional[1]}"
  fi
  if [[ -z "$sign_key" ]] && {
       [[ -n "$sign_cert$sign_module$sign_timestamp_ca" ]] ||
         ((${#sign_timestamps[@]} + sign_no_timestamp + sign_all > 0))
     }; then
    log "--cert, --pkcs11-module, --timestamp, --timestamp-ca," \
        "--no-timestamp and --sign-all go with --sign"
    exit 2
  fi
  if ((!sign_all)) && [[ -n "$sign_vendor_ca" ]] ||
     ((!sign_all && sign_re_sign_broken)); then
    log "--vendor-ca and --re-sign-broken go with --sign-all"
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
    limited "$copy_seconds" cp "${setting[update_settings]}" \
      "$bundle/update-settings.txt" &&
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

# Every finding, the notes among them (debug information, a DLL that some
# editions of Windows lack), goes to standard error as "<file>: <text>" and,
# as --json gives them, into check-bundle.json beside the packages. Its
# closing count would name the work folder, which is gone afterwards.
check_bundle() {
  limited "$check_seconds" "$root/scripts/check-bundle" --json "$bundle" \
    >"$work/check-bundle.json" 2>"$work/check.log"
  local status=$?
  if ((status == 0 || status == 1)); then
    "$python" -c '
import json, sys
for finding in json.load(open(sys.argv[1], encoding="utf-8")):
    print("%s: %s" % (finding["file"], finding["text"]))' \
      "$work/check-bundle.json" >&2 || status=2
  fi
  case $status in
    0) log "the bundle passed scripts/check-bundle" ;;
    1) fail "the bundle failed scripts/check-bundle: no installer or zip made" ;;
    *) cat "$work/check.log" >&2; fail ;;
  esac
  outputs+=(check-bundle.json)
}

# Of a Flutter build, only corvane.exe and its crash handler are ours; the
# archive takes its other images as they are, and the PDBs of its build
# that match them.
make_symbols() {
  local images options=()
  if [[ -n "$flutter_build" ]]; then
    images=("${setting[exe]}" "${setting[handler]}")
    options=(--flutter-build "$flutter_build")
  else
    IFS=';' read -ra images <<<"${setting[symbol_images]}"
  fi
  quiet_step "$symbols_seconds" symbols "making the symbols archive failed" \
    "$python" "$root/scripts/symbols-archive" "${options[@]}" \
    "$bundle" "$work/$name-symbols.zip" "${images[@]}"
  outputs+=("$name-symbols.zip")
}

# Every PE image that is ours to sign (see the top); sign_file says why one
# failed. Of a Flutter build with --sign-all, every vendor signature is
# checked first, and each that fails is named.
sign_images() {
  local file rel files=() ours=() broken=0
  sign_prepare || fail
  mapfile -d '' files < <(find "$bundle" -type f -print0 | LC_ALL=C sort -z)
  for file in "${files[@]}"; do
    sign_is_image "$file" || continue
    rel="${file#"$bundle"/}"
    if [[ -n "$flutter_build" && "${rel,,}" != *.exe ]]; then
      ((sign_all)) || continue
      if sign_is_signed "$file"; then
        if sign_vendor_verifies "$file"; then
          log "$rel: signed by its vendor, and that signature verifies:" \
              "left as it is"
          continue
        fi
        log "$rel: its vendor's signature does not verify: $sign_vendor_why"
        if ((!sign_re_sign_broken)); then
          broken=1
          continue
        fi
        log "$rel: signed with ours instead (--re-sign-broken)"
      fi
    fi
    ours+=("$file")
  done
  if ((broken)); then
    fail "a DLL would ship with a signature that fails (--re-sign-broken signs it with ours): no installer or zip made"
  fi
  for file in "${ours[@]}"; do sign_file "$file" || fail; done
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

# package_steps: every step, in order, once the arguments are parsed.
package_steps() {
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
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  parse_arguments steps "$@"
  package_steps
fi
