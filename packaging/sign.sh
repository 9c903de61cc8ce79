# packaging/sign.sh, sourced by packaging/package.sh: Authenticode signing
# with osslsigncode, and the check of every file it signed. The caller has
# sourced scripts/lib/limited.sh and defines log().
#
# The caller sets, before sign_check:
#   sign_key           a PKCS#12 file, or a PKCS#11 URI ("pkcs11:...") of a
#                      key on a token; empty: nothing is signed
#   sign_cert          with a URI, the certificate (PEM) of the token's key,
#                      followed by the chain up to the root if there is one
#   sign_module        with a URI, the token's PKCS#11 module; empty: p11-kit's
#                      proxy module, which reaches every module p11-kit knows
#   sign_timestamps    an array of RFC 3161 time-stamp server URLs, asked in
#                      order until one answers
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
  cat "$chain" >"$sign_work/signing-ca.pem" || return 1
  if [[ -r "$sign_system_roots" ]]; then
    cat "$sign_system_roots" >>"$sign_work/signing-ca.pem" || return 1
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
  # of that signature, in the order given.
  for url in "${sign_timestamps[@]}"; do
    if limited "$sign_timestamp_seconds" osslsigncode add -h sha256 \
         -ts "$url" -in "$file.signed" -out "$file.stamped" </dev/null \
         >"$sign_work/timestamp.log" 2>&1; then
      mv -f "$file.stamped" "$file.signed" || return 1
      log "$name: time-stamped by $url"
      stamped=1
      break
    fi
    rm -f "$file.stamped"
    log "$name: no time-stamp from $url"
  done
  if ((${#sign_timestamps[@]} > 0 && !stamped)); then
    cat "$sign_work/timestamp.log" >&2  # what the last server did
    rm -f "$file.signed"
    log "no time-stamp server answered: $name would be valid only while" \
        "the certificate is (--no-timestamp says that is meant)"
    return 1
  fi
  if ! sign_verify "$file.signed" "$stamped"; then
    rm -f "$file.signed"
    log "$name does not verify after signing"
    return 1
  fi
  mv -f "$file.signed" "$file"
}

# sign_verify <file> <stamped>: the signature verifies, is made with the
# pinned certificate, and (when <stamped> is 1) carries a time-stamp. The
# authority's own certificate chain is not checked here: its roots are
# those Windows trusts, which this machine need not hold.
sign_verify() {
  if ! limited "$sign_seconds" osslsigncode verify -in "$1" \
       -CAfile "$sign_work/signing-ca.pem" \
       -require-leaf-hash "sha256:$sign_leaf_hash" </dev/null \
       >"$sign_work/verify.log" 2>&1; then
    cat "$sign_work/verify.log" >&2
    return 1
  fi
  if (($2)) &&
     ! grep -q '^[[:space:]]*Timestamp time:' "$sign_work/verify.log"; then
    cat "$sign_work/verify.log" >&2
    log "${1##*/} carries no time-stamp"
    return 1
  fi
}

sign_is_signed() {
  limited "$sign_seconds" osslsigncode extract-signature -in "$1" \
    -out "$sign_work/present.sig" </dev/null >/dev/null 2>&1
  local status=$?
  rm -f "$sign_work/present.sig"
  return "$status"
}
