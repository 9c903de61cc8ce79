#!/usr/bin/env bash
# packaging/signing_test.sh <windows-tree>
# Signing in the packaging steps (packaging/package.sh, packaging/sign.sh),
# with a key on a throw-away SoftHSM2 token and time-stamp authorities of
# the test's own on 127.0.0.1:
#   - the stand-in bundle packages signed through p11-kit's proxy module;
#     every PE image in it (data/app.so among them) and the MSI verify with
#     osslsigncode, each with a time-stamp that verifies against the
#     authority's certificate; the first time-stamp URL refuses the
#     connection, the second is an authority not trusted, the third replays
#     its first reply (a stamp over another signature): their stamps are
#     refused and the fourth gives them; the PIN shows in no output;
#   - --no-timestamp signs without one;
#   - with --sign-all, a Flutter build's unsigned images are signed, and one
#     signed by its vendor keeps its signature when it verifies; when one
#     byte of it was changed, the run fails naming it, and --re-sign-broken
#     signs it with ours;
#   - nothing is made when no time-stamp server answers, when none gives a
#     stamp that verifies, when the certificate is not the token key's, when
#     the PIN is wrong, or when the options are refused (a URI with
#     pin-value, no time-stamp choice).
# Works in a fresh temporary folder, removed when every case passed; the
# authority stops with the test.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree="$(cd "$1" && pwd)"
source "$root/packaging/fake_flutter_build_for_test.sh"
source "$root/packaging/softhsm_token_for_test.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/corvane-signing-test.XXXXXX")"
name="$(sed -n 's/^name=//p' "$tree/packaging/package-settings.txt")"
pin="test-token-pin-27"
label="corvane-test"
key="pkcs11:token=$label;object=signkey;type=private"
# Nothing listens on these ports of 127.0.0.1 (tcpmux and discard): a
# connection to them is refused at once.
refused_url="http://127.0.0.1:1/"
other_refused_url="http://127.0.0.1:9/"

make_test_token "$work/token" "$label" "$pin" || exit 1

# Time-stamp authorities of the test's own: "tsa" answers each query,
# "replay" answers every query with its first reply (a stamp over another
# signature), "foreign" answers well but is no authority the packaging is
# told to trust. Each reads its standard input from a descriptor of this
# script: closing it, or the end of this script, stops it; it stops by
# itself after its lifetime, which CTest's time limit exceeds.
tsa_pids=()
tsa_inputs=()
stop_tsa() {
  local fd pid
  for fd in "${tsa_inputs[@]}"; do exec {fd}>&-; done
  for pid in "${tsa_pids[@]}"; do wait "$pid" 2>/dev/null; done
  tsa_inputs=()
  tsa_pids=()
}
trap stop_tsa EXIT
start_tsa() {  # start_tsa <name> [--replay]: its URL in <name>_url
  local name="$1" fd
  shift
  mkdir "$work/$name"
  exec {fd}> >(exec /usr/bin/python3 \
    "$root/packaging/timestamp_authority_for_test.py" "$@" "$work/$name" 300 \
    2>"$work/$name.log")
  tsa_pids+=($!)
  tsa_inputs+=("$fd")
}
for authority in tsa replay foreign; do
  start_tsa "$authority" $([[ $authority == replay ]] && echo --replay)
done
for authority in tsa replay foreign; do
  for _ in $(seq 300); do
    [[ -s "$work/$authority/port" ]] && break
    sleep 0.1
  done
  if [[ ! -s "$work/$authority/port" ]]; then
    echo "the time-stamp authority $authority did not start within 30 s" >&2
    cat "$work/$authority.log" >&2
    exit 1
  fi
  printf -v "${authority}_url" 'http://127.0.0.1:%s/' \
    "$(cat "$work/$authority/port")"
done
# The authorities the packaging trusts (--timestamp-ca): both of the test's
# own that sign well; not "foreign".
cat "$work/tsa/tsa-cert.pem" "$work/replay/tsa-cert.pem" >"$work/trusted-tsa.pem"

# package <out> [options...]: runs the packaging steps into a fresh <out>,
# with the token's PIN, their output in <out>.log.
package() {
  local out="$1"
  shift
  rm -rf "$out"
  mkdir -p "$out"
  CORVANE_SIGN_PASSWORD="${test_pin-$pin}" \
    "$root/packaging/package.sh" "$tree" "$out" "$@" >"$out.log" 2>&1
}

unpack() {  # unpack <out>: the zip's bundle in <out>.unpacked/corvane
  rm -rf "$1.unpacked"
  mkdir -p "$1.unpacked"
  (cd "$1.unpacked" && cmake -E tar xf "$1/$name/$name.zip")
}

# verifies <file> [stamped]: the signature verifies against the token's
# certificate, and with "stamped" carries a time-stamp that verifies
# against the authority's; without, it carries none.
verifies() {
  local log="$work/verify.log"
  if ! osslsigncode verify -CAfile "$work/token/cert.pem" \
         -TSA-CAfile "$work/trusted-tsa.pem" -in "$1" >"$log" 2>&1; then
    cat "$log" >&2
    return 1
  fi
  if [[ "${2-}" == stamped ]]; then
    # osslsigncode's exit status does not tell a failed stamp.
    has_line "$log" "Timestamp Server Signature verification: ok" &&
      ! grep -q 'verification: failed' "$log"
  elif grep -q 'Timestamp time:' "$log"; then
    echo "${1##*/} carries a time-stamp" >&2
    return 1
  fi
}

no_pin() {  # no_pin <file>
  if ! grep -qF -- "$pin" "$1"; then return 0; fi
  echo "$1 shows the PIN" >&2
  return 1
}

# refused <status> <out> <PIN> <options...>: a run that must make nothing.
refused() {
  local status=0 expected="$1" out="$2"
  test_pin="$3"
  shift 3
  package "$out" "$@" || status=$?
  unset test_pin
  if ((status != expected)); then
    echo "exit status $status, expected $expected" >&2
    cat "$out.log" >&2
    return 1
  fi
  no_packages "$out" && no_pin "$out.log" && [[ ! -e "$out/$name" ]]
}
is_pe() {  # is_pe <file>: it begins as a PE image does
  [[ "$(head -c 2 "$1" | tr -d '\0')" == MZ ]] || return 1
  local at
  at=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  [[ -n "$at" && "$(od -An -tx1 -j"$at" -N4 "$1" | tr -d ' ')" == 50450000 ]]
}

# all_images_verify <folder>: every PE image in it, in any subfolder and
# whatever its name, verifies time-stamped; there is at least one.
all_images_verify() {
  local file found=0 status=0
  while IFS= read -r -d '' file; do
    is_pe "$file" || continue
    found=$((found + 1))
    if ! verifies "$file" stamped; then
      echo "${file#"$1"/} is not signed and time-stamped by us" >&2
      status=1
    fi
  done < <(find "$1" -type f -print0)
  ((found > 0 && status == 0))
}

has_text() {  # has_text <file> <text>: a line of it holds <text>
  if grep -qF -- "$2" "$1"; then return 0; fi
  echo "expected a line with: $2" >&2
  echo "--- $1:" >&2
  cat "$1" >&2
  return 1
}

# --- Signed on the token, time-stamped; p11-kit's proxy finds the token.
# The servers, in order: one that refuses the connection, one whose
# signer is not trusted, one that replays its first reply, and a good one.
stamped="$work/stamped"
check "the stand-in bundle packages signed on a token" \
  package "$stamped" --sign "$key" --cert "$work/token/cert.pem" \
  --timestamp "$refused_url" --timestamp "$foreign_url" \
  --timestamp "$replay_url" --timestamp "$tsa_url" \
  --timestamp-ca "$work/trusted-tsa.pem"
unpack "$stamped"
check "every image of the bundle, data/app.so among them, verifies, time-stamped" \
  all_images_verify "$stamped.unpacked/corvane"
check "the MSI verifies, time-stamped" \
  verifies "$stamped/$name/$name.msi" stamped
check "the refusing server was asked first" has_line "$stamped.log" \
  "package: corvane.exe: no time-stamp from $refused_url"
check "the stamp of an authority not trusted is refused" has_text \
  "$stamped.log" "package: corvane.exe: the time-stamp from $foreign_url does not verify: its signer does not chain to a trusted time-stamp authority"
check "a replayed stamp is refused" has_line "$stamped.log" \
  "package: corvane.exe: the time-stamp from $replay_url does not verify: its imprint is not of this signature"
check "the fourth server gave the time-stamp" has_line "$stamped.log" \
  "package: corvane.exe: time-stamped by $tsa_url"
check "the SHA256SUMS of the signed packages hold" \
  bash -c 'cd "$1" && sha256sum --quiet -c SHA256SUMS' _ "$stamped/$name"
check "packaging shows no PIN" no_pin "$stamped.log"

# --- No time-stamp, by choice; the module named.
unstamped="$work/unstamped"
check "the stand-in bundle packages signed with --no-timestamp" \
  package "$unstamped" --sign "$key" --cert "$work/token/cert.pem" \
  --pkcs11-module "$softhsm_module" --no-timestamp
check "the MSI verifies, without a time-stamp" \
  verifies "$unstamped/$name/$name.msi"

# --- A Flutter build with --sign-all: its unsigned images are signed, one
# that came signed by its vendor (whose authority --vendor-ca names) is left
# as it is. A copy of the build whose vendor-signed DLL then had one byte
# changed fails, naming it, unless --re-sign-broken signs it with ours.
make_fake_flutter_build "$tree" "$work/release" || exit 1
helper=example_plugin_helper.dll
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/vendor-key.pem" \
  -out "$work/vendor-cert.pem" -days 2 -subj "/CN=example.com vendor" \
  -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1 &&
  osslsigncode sign -certs "$work/vendor-cert.pem" \
    -key "$work/vendor-key.pem" -n vendor \
    -in "$work/release/$helper" -out "$work/vendor-signed.dll" \
    >/dev/null 2>&1 &&
  mv "$work/vendor-signed.dll" "$work/release/$helper" &&
  cp -R "$work/release" "$work/release-broken" &&
  /usr/bin/python3 - "$work/release-broken/$helper" <<'EOF' || exit 1
import sys
import pefile

pe = pefile.PE(sys.argv[1])
at = pe.sections[0].PointerToRawData + 16  # in the code, under the digest
pe.close()
with open(sys.argv[1], "r+b") as image:
    image.seek(at)
    byte = image.read(1)
    image.seek(at)
    image.write(bytes([byte[0] ^ 0x01]))
EOF
flutter=(--sign "$key" --cert "$work/token/cert.pem"
         --pkcs11-module "$softhsm_module" --timestamp "$tsa_url"
         --timestamp-ca "$work/tsa/tsa-cert.pem" --sign-all
         --vendor-ca "$work/vendor-cert.pem")
all="$work/all"
check "a Flutter build packages with --sign-all" \
  package "$all" --flutter-build "$work/release" "${flutter[@]}"
unpack "$all"
for image in window_manager_plugin.dll data/app.so corvane.exe; do
  check "the build's $image verifies, time-stamped" \
    verifies "$all.unpacked/corvane/$image" stamped
done
check "the DLL signed by its vendor is shipped as it came" \
  cmp "$work/release/$helper" "$all.unpacked/corvane/$helper"
check "the vendor's signature was checked" has_line "$all.log" \
  "package: $helper: signed by its vendor, and that signature verifies: left as it is"
broken="$work/broken"
check "a broken vendor signature fails the run" \
  refused 1 "$broken" "$pin" --flutter-build "$work/release-broken" \
  "${flutter[@]}"
check "the broken vendor signature is named" has_text "$broken.log" \
  "package: $helper: its vendor's signature does not verify: its digest does not match the file"
re_signed="$work/re-signed"
check "--re-sign-broken packages the build" \
  package "$re_signed" --flutter-build "$work/release-broken" \
  "${flutter[@]}" --re-sign-broken
unpack "$re_signed"
check "the broken DLL is signed with ours" \
  verifies "$re_signed.unpacked/corvane/$helper" stamped

# --- Runs that must make nothing.
token=(--sign "$key" --cert "$work/token/cert.pem"
       --pkcs11-module "$softhsm_module")
check "no time-stamp server answering makes nothing" \
  refused 1 "$work/no-server" "$pin" "${token[@]}" \
  --timestamp "$refused_url" --timestamp "$other_refused_url"
check "no good time-stamp, only foreign and replayed ones, makes nothing" \
  refused 1 "$work/no-good-stamp" "$pin" "${token[@]}" \
  --timestamp "$foreign_url" --timestamp "$replay_url" \
  --timestamp-ca "$work/trusted-tsa.pem"
check "a certificate that is not the token key's makes nothing" \
  refused 1 "$work/other-cert" "$pin" --sign "$key" \
  --cert "$work/vendor-cert.pem" --pkcs11-module "$softhsm_module" \
  --no-timestamp
check "a wrong PIN makes nothing" \
  refused 1 "$work/wrong-pin" "test-wrong-pin-1" "${token[@]}" --no-timestamp
check "a URI with pin-value is refused" \
  refused 2 "$work/pin-value" "$pin" --sign "$key;pin-value=$pin" \
  --cert "$work/token/cert.pem" --no-timestamp
check "a URI with an encoded pin%2Dvalue is refused" \
  refused 2 "$work/pin-encoded" "$pin" --sign "$key;pin%2Dvalue=$pin" \
  --cert "$work/token/cert.pem" --no-timestamp
check "signing without a time-stamp choice is refused" \
  refused 2 "$work/no-choice" "$pin" "${token[@]}"
check "a token key without its certificate is refused" \
  refused 2 "$work/no-cert" "$pin" --sign "$key" --no-timestamp

stop_tsa
trap - EXIT
if report signing_test; then
  rm -rf "$work"
else
  echo "signing_test: its files are kept in $work" >&2
  exit 1
fi
