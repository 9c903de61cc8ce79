#!/usr/bin/env bash
# packaging/signing_test.sh <windows-tree>
# Signing in the packaging steps (packaging/package.sh, packaging/sign.sh),
# with a key on a throw-away SoftHSM2 token and a time-stamp authority of
# the test's own on 127.0.0.1:
#   - the stand-in bundle packages signed through p11-kit's proxy module;
#     corvane.exe, a stand-in DLL and the MSI verify with osslsigncode, each
#     with a time-stamp that verifies against the authority's certificate;
#     the first time-stamp URL refuses the connection, the second answers;
#     the PIN shows in no output;
#   - --no-timestamp signs without one;
#   - with --sign-all, a Flutter build's unsigned DLLs are signed, and one
#     signed by someone else keeps its signature;
#   - nothing is made when no time-stamp server answers, when the
#     certificate is not the token key's, when the PIN is wrong, or when the
#     options are refused (a URI with pin-value, no time-stamp choice).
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

# The time-stamp authority reads its standard input from this descriptor:
# closing it, or the end of this script, stops it; it stops by itself after
# its lifetime, which CTest's time limit exceeds.
mkdir "$work/tsa"
exec {tsa_input}> >(exec /usr/bin/python3 \
  "$root/packaging/timestamp_authority_for_test.py" "$work/tsa" 300 \
  2>"$work/tsa.log")
tsa_pid=$!
stop_tsa() {
  exec {tsa_input}>&-
  wait "$tsa_pid" 2>/dev/null
}
trap stop_tsa EXIT
for _ in $(seq 300); do
  [[ -s "$work/tsa/port" ]] && break
  sleep 0.1
done
if [[ ! -s "$work/tsa/port" ]]; then
  echo "the time-stamp authority did not start within 30 s" >&2
  cat "$work/tsa.log" >&2
  exit 1
fi
tsa_url="http://127.0.0.1:$(cat "$work/tsa/port")/"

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
         -TSA-CAfile "$work/tsa/tsa-cert.pem" -in "$1" >"$log" 2>&1; then
    cat "$log" >&2
    return 1
  fi
  if [[ "${2-}" == stamped ]]; then
    has_line "$log" "Timestamp Server Signature verification: ok"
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

# --- Signed on the token, time-stamped; p11-kit's proxy finds the token.
stamped="$work/stamped"
check "the stand-in bundle packages signed on a token" \
  package "$stamped" --sign "$key" --cert "$work/token/cert.pem" \
  --timestamp "$refused_url" --timestamp "$tsa_url"
unpack "$stamped"
check "corvane.exe verifies, time-stamped" \
  verifies "$stamped.unpacked/corvane/corvane.exe" stamped
check "a stand-in DLL verifies, time-stamped" \
  verifies "$stamped.unpacked/corvane/flutter_windows.dll" stamped
check "the MSI verifies, time-stamped" \
  verifies "$stamped/$name/$name.msi" stamped
check "the refusing server was asked first" has_line "$stamped.log" \
  "package: corvane.exe: no time-stamp from $refused_url"
check "the second server gave the time-stamp" has_line "$stamped.log" \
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

# --- A Flutter build with --sign-all: its unsigned DLLs are signed, one
# that came signed by someone else is left as it is.
make_fake_flutter_build "$tree" "$work/release" || exit 1
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/vendor-key.pem" \
  -out "$work/vendor-cert.pem" -days 2 -subj "/CN=example.com vendor" \
  >/dev/null 2>&1 &&
  osslsigncode sign -certs "$work/vendor-cert.pem" \
    -key "$work/vendor-key.pem" -n vendor \
    -in "$work/release/example_plugin_helper.dll" \
    -out "$work/vendor-signed.dll" >/dev/null 2>&1 &&
  mv "$work/vendor-signed.dll" "$work/release/example_plugin_helper.dll" ||
  exit 1
all="$work/all"
check "a Flutter build packages with --sign-all" \
  package "$all" --flutter-build "$work/release" --sign "$key" \
  --cert "$work/token/cert.pem" --pkcs11-module "$softhsm_module" \
  --timestamp "$tsa_url" --sign-all
unpack "$all"
check "the build's plugin DLL verifies, time-stamped" \
  verifies "$all.unpacked/corvane/window_manager_plugin.dll" stamped
check "the DLL signed by its vendor is shipped as it came" \
  cmp "$work/release/example_plugin_helper.dll" \
  "$all.unpacked/corvane/example_plugin_helper.dll"

# --- Runs that must make nothing: <status> <out> <PIN> <options...>.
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
token=(--sign "$key" --cert "$work/token/cert.pem"
       --pkcs11-module "$softhsm_module")
check "no time-stamp server answering makes nothing" \
  refused 1 "$work/no-server" "$pin" "${token[@]}" \
  --timestamp "$refused_url" --timestamp "$other_refused_url"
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
