/*
 * Converts between UTF-8 and UTF-32 in wchar_t, one code point at a time. Decoding checks length,
 * continuation bytes and value range, and replaces a bad sequence byte by byte, so the loop always
 * advances; encoding replaces surrogates and values beyond U+10FFFF.
 */
#include "firebase_app/support/text_conversion.h"

#include <cstdint>

namespace firebase {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one UTF-8 sequence at `text[*pos]` and advances `*pos`. An invalid
// or truncated sequence yields U+FFFD and consumes only its first byte.
char32_t DecodeOne(const std::string& text, size_t* pos) {
  const unsigned char lead = static_cast<unsigned char>(text[*pos]);
  size_t length;
  char32_t code_point;
  // Smallest value that needs this length; anything below it is an overlong encoding.
  char32_t minimum;
  if (lead < 0x80) {
    ++*pos;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    minimum = 0x10000;
  } else {
    ++*pos;
    return kReplacement;
  }
  // Checked before the loop so that text[*pos + i] stays inside the string.
  if (text.size() - *pos < length) {
    ++*pos;
    return kReplacement;
  }
  for (size_t i = 1; i < length; ++i) {
    unsigned char byte = static_cast<unsigned char>(text[*pos + i]);
    if (!IsContinuation(byte)) {
      ++*pos;
      return kReplacement;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  // Catches what the lead byte cannot rule out: E0 80 80 gives 0, below 0x800; ED A0 80 gives the
  // surrogate 0xD800; F4 90 80 80 gives 0x110000.
  if (code_point < minimum || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    ++*pos;
    return kReplacement;
  }
  *pos += length;
  return code_point;
}

void AppendUtf8(char32_t code_point, std::string* out) {
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    code_point = kReplacement;
  }
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace

// wchar_t holds UTF-32 here; conversion cannot fail, so `error` is unused.
std::wstring Utf8ToNative(const std::string& text, std::string* error) {
  std::wstring result;
  // An upper bound, as every decoded character consumes at least one byte.
  result.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    result.push_back(static_cast<wchar_t>(DecodeOne(text, &pos)));
  }
  return result;
}

std::string NativeToUtf8(const wchar_t* units, size_t count,
                         std::string* error) {
  std::string result;
  result.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // Going through uint32_t turns a negative wchar_t into a value above 0x10FFFF, which
    // AppendUtf8 replaces.
    AppendUtf8(static_cast<char32_t>(static_cast<uint32_t>(units[i])), &result);
  }
  return result;
}

}  // namespace firebase
