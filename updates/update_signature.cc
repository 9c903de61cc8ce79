/*
 * Wraps libsodium's base64 and Ed25519 calls for strings of raw bytes. Each public function first
 * goes through SodiumReady, which initialises the library once per process and remembers the
 * outcome.
 */
#include "updates/update_signature.h"

#include <sodium.h>

namespace corvane_update {
namespace {

bool SodiumReady() {
  // Thread-safe in libsodium itself; 1 means another call did it already.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

bool DecodeBase64Strict(std::string_view text, std::string* bytes) {
  if (!SodiumReady()) return false;
  // Room for every full group of four plus 3 spare bytes: 44 characters give 36, enough for a
  // 32-byte key. The spare bytes also keep the buffer from being empty for empty text.
  std::string decoded(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // When given `end`, libsodium stops at the first character it does not accept and still reports
  // success. Comparing `end` with the end of the text is what refuses trailing characters.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(&decoded[0]),
                        decoded.size(), text.data(), text.size(),
                        /*ignore=*/nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return false;
  }
  decoded.resize(length);
  *bytes = std::move(decoded);
  return true;
}

std::string EncodeBase64(std::string_view bytes) {
  if (!SodiumReady()) return std::string();
  // The length includes a NUL: 32 bytes need 45 here, and 44 remain after the resize.
  std::string text(
      sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL),
      '\0');
  sodium_bin2base64(&text[0], text.size(),
                    reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // The terminating NUL.
  return text;
}

bool VerifyPackageSignature(const uint8_t* data, size_t size,
                            std::string_view signature,
                            std::string_view public_key) {
  // libsodium takes bare pointers and reads fixed sizes, so a short signature or key would be read
  // past its end without this check.
  if (!SodiumReady() || signature.size() != crypto_sign_BYTES ||
      public_key.size() != crypto_sign_PUBLICKEYBYTES) {
    return false;
  }
  return crypto_sign_verify_detached(
             reinterpret_cast<const unsigned char*>(signature.data()), data,
             size,
             reinterpret_cast<const unsigned char*>(public_key.data())) == 0;
}

}  // namespace corvane_update
