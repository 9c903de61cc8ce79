// Feeds arbitrary text to Base64Decode. Only canonical text decodes, so a
// decoded text must come back from the encoder (up to the alphabet and the
// trailing "=").

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "firebase_app/support/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string decoded;
  if (!firebase::Base64Decode(text, &decoded)) return 0;
  if (decoded.size() != firebase::Base64DecodedSize(text)) std::abort();

  std::string normalized = text;
  for (char& c : normalized) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (!normalized.empty() && normalized.back() == '=') normalized.pop_back();
  std::string encoded;
  firebase::Base64Encode(decoded, &encoded);
  if (encoded != normalized) std::abort();
  return 0;
}
