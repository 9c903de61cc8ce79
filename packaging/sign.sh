# packaging/sign.sh, sourced by packaging/package.sh: Authenticode signing
# with osslsigncode, and the check of every file it signed. The caller has
# sourced scripts/lib/tool.sh (log, fail, limited).
#
# The caller sets, before sign_check:
#   sign_key           a PKCS#12 file, or a PKCS#11 URI ("pkcs11:...") of a
#                      key on a token; empty: nothing is signed
#   sign_cert          with a URI, the certificate (PEM) of the token's key,
#                      followed by the chain up to the root if there is one
#   sign_module        with a URI, the token's PKCS#11 module; empty: p11-kit's
#                      proxy module, which reaches every module p11-kit knows
#   sign_timestamps    an array of RFC 3161 time-stamp server URLs, asked in
#                      order until one gives a time-stamp that verifies
#   sign_timestamp_ca  a PEM file of time-stamp authorities to trust besides
#                      the system's (a team's own); may be empty
#   sign_vendor_ca     a PEM file of code-signing authorities to trust, besides
#                      the system's, for the signatures that DLLs of a
#                      Flutter build came with; may be empty
#   sign_no_timestamp  1: sign without a time-stamp (the caller's explicit
#                      choice; the signatures then die with the certificate)
#   password           the PFX's password or the token's PIN (may be empty),
#                      a variable that is not exported
#   sign_work          a private folder for the logs and the pinned
#                      certificate
# The secret reaches osslsigncode and openssl only through a pipe from a
# shell builtin (/dev/fd/3), never a command line, a file or the output. A
# URI that carries "pin-value" is refused: it would put the PIN on a command
# line.
#
# Functions (each returns 0 on success; messages go through log()):
#   sign_check         checks the settings; 2 on a usage error
#   sign_prepare       pins the signing certificate (its SHA-256) that every
#                      signed file must carry; 1 when it cannot be read
#   sign_file <file>   signs <file> in place, time-stamps it, then verifies
#                      it; 1 (and <file> unchanged) when any of that fails
#   sign_is_signed <file>  <file> carries a signature already
#   sign_is_image <file>   <file> is a PE image (whatever its name)
#   sign_vendor_verifies <file>  the signature <file> carries verifies: its
#                      digest is of the file, its chain ends in an authority
#                      of the system's or sign_vendor_ca; when not, 1 and
#                      the reason in sign_vendor_why
#
# A time-stamp counts only when osslsigncode verified it: its imprint is of
# the signature it stamps, its signer chains to the system's authorities or
# sign_timestamp_ca's. osslsigncode verify exits 0 even when it prints
# "Timestamp Server Signature verification: failed", so its lines are read.

sign_engine=/usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so
sign_default_module=/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so
# The roots the signing certificate's chain may end in, besides the
# certificate file itself (Debian's ca-certificates).
sign_system_roots=/etc/ssl/certs/ca-certificates.crt
# Each request to one time-stamp server, and each signing, is bounded: a
# server that hangs must not hold the run, and the next one is asked.
sign_timestamp_seconds=60
sign_seconds=300

sign_is_token() { [[ "$sign_key" == pkcs11:* ]]; }

sign_check() {
  local url
  if sign_is_token; then
    # PKCS#11 URIs are case-sensitive in their attribute names, but a PIN
    # must not slip through in another spelling or percent-encoded.
    local decoded="${sign_key//%2[dD]/-}"
    if [[ "${decoded,,}" == *pin-value* ]]; then
      log "the key's URI carries pin-value: give the PIN in" \
          "CORVANE_SIGN_PASSWORD, never on a command line"
      return 2
    fi
    if [[ -z "$sign_cert" || ! -r "$sign_cert" ]]; then
      log "signing with a token needs --cert with the key's certificate (PEM)"
      return 2
    fi
    sign_module="${sign_module:-$sign_default_module}"
    if [[ ! -r "$sign_module" ]]; then
      log "cannot read the PKCS#11 module '$sign_module'"
      return 2
    fi
    if [[ ! -r "$sign_engine" ]]; then
      log "no PKCS#11 engine $sign_engine (scripts/bootstrap installs it)"
      return 2
    fi
  else
    if [[ ! -r "$sign_key" ]]; then
      log "cannot read '$sign_key'"
      return 2
    fi
    if [[ -n "$sign_cert" || -n "$sign_module" ]]; then
      log "--cert and --pkcs11-module go with a pkcs11: URI; a PFX holds" \
          "its certificate"
      return 2
    fi
  fi
  if ((${#sign_timestamps[@]} == 0 && !sign_no_timestamp)); then
    log "--sign needs --timestamp URL, or --no-timestamp for signatures" \
        "that are valid only while the certificate is"
    return 2
  fi
  if ((${#sign_timestamps[@]} > 0 && sign_no_timestamp)); then
    log "--timestamp and --no-timestamp exclude each other"
    return 2
  fi
  for url in "${sign_timestamps[@]}"; do
    if [[ ! "$url" =~ ^https?://[^[:space:]]+$ ]]; then
      log "not an http or https URL: '$url'"
      return 2
    fi
  done
  local ca
  for ca in "$sign_timestamp_ca" "$sign_vendor_ca"; do
    if [[ -n "$ca" ]] && ! openssl x509 -in "$ca" -noout 2>/dev/null; then
      log "no certificate (PEM) in '$ca'"
      return 2
    fi
  done
  if [[ -n "$sign_timestamp_ca" ]] && ((${#sign_timestamps[@]} == 0)); then
    log "--timestamp-ca goes with --timestamp"
    return 2
  fi
  if ! command -v osslsigncode >/dev/null; then
    log "osslsigncode not found (scripts/bootstrap installs it)"
    return 2
  fi
}

# sign_with_secret <command...>: runs the command with the secret readable on
# /dev/fd/3 and no standard input.
sign_with_secret() {
  "$@" </dev/null 3< <(printf '%s' "$password")
}

# sign_pfx_certs <out> [options]: the PFX's certificates (openssl pkcs12
# -nokeys, and the options) in <out>.
sign_pfx_certs() {
  local out="$1" legacy
  shift
  # Debian's openssl 3 reads a PFX of the older algorithms only with
  # -legacy (osslsigncode loads that provider itself).
  for legacy in "" -legacy; do
    if sign_with_secret limited "$sign_seconds" openssl pkcs12 $legacy \
         -in "$sign_key" -nokeys "$@" -passin fd:3 -out "$out" \
         >"$sign_work/sign.log" 2>&1 &&
       [[ -s "$out" ]]; then
      return 0
    fi
  done
  cat "$sign_work/sign.log" >&2
  log "cannot read the certificates of '$sign_key' (wrong password?)"
  return 1
}

sign_prepare() {
  local leaf="$sign_work/signing-cert.pem" chain="$sign_work/signing-chain.pem"
  if sign_is_token; then
    cp "$sign_cert" "$leaf" && cp "$sign_cert" "$chain" || return 1
  else
    sign_pfx_certs "$leaf" -clcerts && sign_pfx_certs "$chain" || return 1
  fi
  if ! openssl x509 -in "$leaf" -noout 2>/dev/null; then
    log "no certificate in '${sign_cert:-$sign_key}'"
    return 1
  fi
  # The first certificate is the signer's.
  sign_leaf_hash="$(openssl x509 -in "$leaf" -outform DER | sha256sum |
                    cut -d' ' -f1)"
  # The chain verifies against the certificates given (the signer's and
  # those up to its root) and the system's roots; the pinned hash then says
  # that the signer is ours.
  sign_trust "$sign_work/signing-ca.pem" "$chain" &&
    sign_trust "$sign_work/timestamp-ca.pem" "$sign_timestamp_ca" &&
    sign_trust "$sign_work/vendor-ca.pem" "$sign_vendor_ca"
}

# sign_trust <out> [pem]: the system's roots and the certificates of <pem>.
sign_trust() {
  : >"$1" || return 1
  if [[ -n "${2-}" ]]; then cat "$2" >>"$1" || return 1; fi
  if [[ -r "$sign_system_roots" ]]; then
    cat "$sign_system_roots" >>"$1" || return 1
  fi
}

sign_file() {
  local file="$1" name="${1##*/}" key_args readpass=() url stamped=0
  if sign_is_token; then
    key_args=(-pkcs11engine "$sign_engine" -pkcs11module "$sign_module"
              -certs "$sign_cert" -key "$sign_key")
  else
    key_args=(-pkcs12 "$sign_key")
  fi
  # osslsigncode reads nothing from an empty password file, and takes a key
  # without a password when given none.
  if [[ -n "$password" ]]; then readpass=(-readpass /dev/fd/3); fi
  rm -f "$file.signed" "$file.stamped"
  if ! sign_with_secret limited "$sign_seconds" osslsigncode sign \
       "${key_args[@]}" "${readpass[@]}" -h sha256 -n corvane \
       -in "$file" -out "$file.signed" >"$sign_work/sign.log" 2>&1; then
    cat "$sign_work/sign.log" >&2
    rm -f "$file.signed"
    log "signing $name failed"
    return 1
  fi
  # The key is used once; each server is then asked for a counter-signature
  # of that signature, in the order given, until one gives a stamp that
  # verifies. A stamp that does not is a failed server.
  for url in "${sign_timestamps[@]}"; do
    if ! limited "$sign_timestamp_seconds" osslsigncode add -h sha256 \
         -ts "$url" -in "$file.signed" -out "$file.stamped" </dev/null \
         >"$sign_work/timestamp.log" 2>&1; then
      rm -f "$file.stamped"
      log "$name: no time-stamp from $url"
      continue
    fi
    if ! sign_stamp_verifies "$file.stamped"; then
      rm -f "$file.stamped"
      log "$name: the time-stamp from $url does not verify: $sign_stamp_why"
      continue
    fi
    mv -f "$file.stamped" "$file.signed" || return 1
    log "$name: time-stamped by $url"
    stamped=1
    break
  done
  if ((${#sign_timestamps[@]} > 0 && !stamped)); then
    cat "$sign_work/timestamp.log" >&2  # what the last server did
    rm -f "$file.signed"
    log "no time-stamp server gave one that verifies: $name would be valid" \
        "only while the certificate is (--no-timestamp says that is meant)"
    return 1
  fi
  if ! sign_verify "$file.signed" "$stamped"; then
    rm -f "$file.signed"
    log "$name does not verify after signing"
    return 1
  fi
  mv -f "$file.signed" "$file"
}

# sign_osslsigncode_verify <file> <log>: osslsigncode verify of <file>
# against our signing chain and the time-stamp authorities, its output in
# <log>.
sign_osslsigncode_verify() {
  limited "$sign_seconds" osslsigncode verify -in "$1" \
    -CAfile "$sign_work/signing-ca.pem" \
    -TSA-CAfile "$sign_work/timestamp-ca.pem" </dev/null >"$2" 2>&1
}

# sign_stamp_check <log>: the verify output in <log> says that each of the
# file's signatures carries a time-stamp that verified, and no check
# failed; when not, 1 and why in sign_stamp_why.
sign_stamp_check() {
  local log="$1" signatures stamps error
  signatures=$(grep -c '^Signature Index:' "$log")
  stamps=$(grep -c '^Timestamp Server Signature verification: ok$' "$log")
  if grep -q '^Hash value mismatch' "$log"; then
    sign_stamp_why="its imprint is not of this signature"
  elif grep -q '^Timestamp Server Signature verification: failed' "$log"; then
    error=$(sed -n 's/^[[:space:]]*Error: //p' "$log" | head -1)
    sign_stamp_why="its signer does not chain to a trusted time-stamp"
    sign_stamp_why+=" authority${error:+ ($error)}; --timestamp-ca adds one"
  elif grep -q 'verification: failed' "$log"; then
    sign_stamp_why="$(grep -m1 'verification: failed' "$log")"
  elif ((stamps == 0 || stamps != signatures)); then
    sign_stamp_why="not each of its $signatures signature(s) carries a"
    sign_stamp_why+=" time-stamp that verified"
  else
    return 0
  fi
  return 1
}

# sign_stamp_verifies <file>: its time-stamp verifies (sign_stamp_check).
sign_stamp_verifies() {
  if ! sign_osslsigncode_verify "$1" "$sign_work/stamp.log"; then
    sign_stamp_why="$(grep -m1 -i 'fail' "$sign_work/stamp.log")"
    sign_stamp_why="the file does not verify${sign_stamp_why:+ ($sign_stamp_why)}"
    return 1
  fi
  sign_stamp_check "$sign_work/stamp.log"
}

# sign_verify <file> <stamped>: the signature verifies, is made with the
# pinned certificate, and (when <stamped> is 1) carries a time-stamp that
# verifies (sign_stamp_check).
sign_verify() {
  if ! limited "$sign_seconds" osslsigncode verify -in "$1" \
       -CAfile "$sign_work/signing-ca.pem" \
       -TSA-CAfile "$sign_work/timestamp-ca.pem" \
       -require-leaf-hash "sha256:$sign_leaf_hash" </dev/null \
       >"$sign_work/verify.log" 2>&1; then
    cat "$sign_work/verify.log" >&2
    return 1
  fi
  if (($2)) && ! sign_stamp_check "$sign_work/verify.log"; then
    cat "$sign_work/verify.log" >&2
    log "${1##*/}: its time-stamp does not verify: $sign_stamp_why"
    return 1
  fi
}

# sign_vendor_verifies <file>: see the top of this file.
sign_vendor_verifies() {
  local log="$sign_work/vendor.log" error
  if limited "$sign_seconds" osslsigncode verify -in "$1" \
       -CAfile "$sign_work/vendor-ca.pem" \
       -TSA-CAfile "$sign_work/vendor-ca.pem" </dev/null >"$log" 2>&1 &&
     grep -q '^Signature verification: ok$' "$log" &&
     ! grep -q 'MISMATCH' "$log"; then
    return 0
  fi
  if grep -q 'MISMATCH' "$log"; then
    sign_vendor_why="its digest does not match the file (changed after"
    sign_vendor_why+=" signing)"
  else
    error=$(sed -n 's/^[[:space:]]*Error: //p' "$log" | tail -1)
    sign_vendor_why="it does not chain to a trusted authority"
    sign_vendor_why+="${error:+ ($error)}; --vendor-ca adds one"
  fi
  return 1
}

# sign_is_image <file>: "MZ", and "PE\0\0" where its DOS header points.
sign_is_image() {
  local magic at signature
  LC_ALL=C read -r -N 2 magic <"$1" 2>/dev/null || return 1
  [[ "$magic" == MZ ]] || return 1
  at=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null) || return 1
  at="${at//[[:space:]]/}"
  [[ -n "$at" ]] || return 1
  signature=$(od -An -tx1 -j"$at" -N4 "$1" 2>/dev/null) || return 1
  [[ "${signature//[[:space:]]/}" == 50450000 ]]
}

sign_is_signed() {
  limited "$sign_seconds" osslsigncode extract-signature -in "$1" \
    -out "$sign_work/present.sig" </dev/null >/dev/null 2>&1
  local status=$?
  rm -f "$sign_work/present.sig"
  return "$status"
}
