#ifndef UPDATES_UPDATE_SIGNATURE_H_
#define UPDATES_UPDATE_SIGNATURE_H_

// Ed25519 (libsodium) for update packages: the signature of a package is
// over its bytes, as Sparkle's sparkle:edSignature is.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane_update {

constexpr size_t kPublicKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;

// Standard base64 with padding, nothing else (no spaces, no URL alphabet,
// no characters after the padding). False for anything else.
bool DecodeBase64Strict(std::string_view text, std::string* bytes);

// Standard base64 with padding.
std::string EncodeBase64(std::string_view bytes);

// True when `signature` (kSignatureBytes) is `public_key`'s
// (kPublicKeyBytes) over the `size` bytes at `data`; false for any other
// signature or key size.
bool VerifyPackageSignature(const uint8_t* data, size_t size,
                            std::string_view signature,
                            std::string_view public_key);

}  // namespace corvane_update

#endif  // UPDATES_UPDATE_SIGNATURE_H_
