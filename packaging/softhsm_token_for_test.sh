# Sourced by the signing tests. A throw-away PKCS#11 token with SoftHSM2,
# in a folder of the test's own: SOFTHSM2_CONF points at a configuration
# there, so the machine's tokens and configuration are never touched.

softhsm_module=/usr/lib/softhsm/libsofthsm2.so
softhsm_engine=/usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so

# make_test_token <folder> <label> <pin>: makes the token <label> in
# <folder>/tokens with an RSA key "signkey" (id 01) and writes the key's
# self-signed code-signing certificate to <folder>/cert.pem. Exports
# SOFTHSM2_CONF for the rest of the test, so that SoftHSM2 reached directly
# or through p11-kit's proxy finds this token. The tools' output goes to
# <folder>/token.log, shown when a step fails.
make_test_token() {
  local folder="$1" label="$2" pin="$3"
  mkdir -p "$folder/tokens" || return 1
  printf '%s\n' "directories.tokendir = $folder/tokens" \
    "objectstore.backend = file" "log.level = ERROR" >"$folder/softhsm2.conf"
  export SOFTHSM2_CONF="$folder/softhsm2.conf"
  # openssl reaches the key through the engine; this configuration loads it
  # for the one command below only.
  printf '%s\n' "openssl_conf = conf" "[conf]" "engines = engines" \
    "[engines]" "pkcs11 = pkcs11" "[pkcs11]" "engine_id = pkcs11" \
    "dynamic_path = $softhsm_engine" "MODULE_PATH = $softhsm_module" \
    "init = 0" "[req]" "distinguished_name = dn" "[dn]" \
    >"$folder/openssl.cnf"
  if ! { softhsm2-util --init-token --free --label "$label" --pin "$pin" \
           --so-pin "so-$pin" &&
         pkcs11-tool --module "$softhsm_module" --token-label "$label" \
           --login --pin "$pin" --keypairgen --key-type rsa:2048 --id 01 \
           --label signkey &&
         OPENSSL_CONF="$folder/openssl.cnf" openssl req -new -x509 \
           -engine pkcs11 -keyform engine \
           -key "pkcs11:token=$label;object=signkey;type=private;pin-value=$pin" \
           -out "$folder/cert.pem" -days 2 \
           -subj "/CN=corvane test token signing/O=example.com" \
           -addext "extendedKeyUsage=codeSigning"
       } </dev/null >"$folder/token.log" 2>&1; then
    cat "$folder/token.log" >&2
    return 1
  fi
}
