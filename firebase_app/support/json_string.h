#ifndef FIREBASE_APP_SUPPORT_JSON_STRING_H_
#define FIREBASE_APP_SUPPORT_JSON_STRING_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace firebase {

// The one place that decides how text is written inside JSON strings, for
// the Variant writer and for writers of fixed documents (the heartbeat
// payload) that do without a Variant tree:
//
//   out[0] = '"';
//   if (CopyIfPlainJson(text.data(), text.size(), out + 1)) {
//     out[text.size() + 1] = '"';  // The text needs no escaping.
//   } else {
//     AppendJsonString(text.c_str(), &escaped);
//   }

// True for the bytes that a JSON string carries as they are: printable
// ASCII (0x20 to 0x7E) other than the quotation mark and the backslash.
inline bool IsPlainJsonByte(char c) {
  return c >= ' ' && c <= '~' && c != '"' && c != '\\';
}

// Appends `text`, up to its first zero byte, as a JSON string in quotation
// marks. Plain bytes (above) are written as they are, the others escaped:
// \b \t \n \f \r \" \\, other ASCII controls and 0x7F as \u00XX, well-formed
// UTF-8 as \u escapes of its code point (a surrogate pair above U+FFFF), and
// every other byte as \xHH, all with upper-case hexadecimal digits.
void AppendJsonString(const char* text, std::string* out);

// Copies the `length` bytes of `text` to `out`, which has room for them, and
// returns true when every one of them is plain, so that the JSON string of
// `text` is `text` in quotation marks. Otherwise returns false, and the
// bytes at `out` are unspecified. A zero byte is not plain. Inline and eight
// bytes at a time: texts that need no escaping, the usual case, cost a few
// instructions per word.
inline bool CopyIfPlainJson(const char* text, size_t length, char* out);

// Implementation details below.
namespace json_internal {

constexpr uint64_t kEachByte = 0x0101010101010101;
constexpr uint64_t kHighBits = kEachByte * 0x80;

// Has the high bit of some byte set when one of the eight bytes of `word`
// is not plain, and only then (the other bits are noise). Per byte, from
// its low seven bits: plus 1 reaches 0x80 for 0x7F; plus 0x60 stays below
// 0x80 for a control character; xor the quotation mark (or the backslash),
// plus 0x7F, stays below 0x80 for that character. No sum carries into the
// next byte. Bytes from 0x80 up show in `word` itself.
inline uint64_t NotPlainBits(uint64_t word) {
  const uint64_t low = word & (kEachByte * 0x7F);
  return (low + kEachByte) | word |
         ~((low + kEachByte * 0x60) &
           ((low ^ (kEachByte * '"')) + kEachByte * 0x7F) &
           ((low ^ (kEachByte * '\\')) + kEachByte * 0x7F));
}

}  // namespace json_internal

inline bool CopyIfPlainJson(const char* text, size_t length, char* out) {
  using json_internal::NotPlainBits;
  uint64_t word;
  if (length < sizeof(word)) {
    for (size_t i = 0; i < length; ++i) {
      if (!IsPlainJsonByte(text[i])) return false;
      out[i] = text[i];
    }
    return true;
  }
  // A first word, whole words after it, and a last word that ends with the
  // text and may overlap the one before it: two words for a date. No early
  // exit, since texts that need escaping are rare.
  std::memcpy(&word, text, sizeof(word));
  uint64_t not_plain = NotPlainBits(word);
  std::memcpy(out, &word, sizeof(word));
  for (size_t i = sizeof(word); i + sizeof(word) < length; i += sizeof(word)) {
    std::memcpy(&word, text + i, sizeof(word));
    not_plain |= NotPlainBits(word);
    std::memcpy(out + i, &word, sizeof(word));
  }
  std::memcpy(&word, text + length - sizeof(word), sizeof(word));
  not_plain |= NotPlainBits(word);
  std::memcpy(out + length - sizeof(word), &word, sizeof(word));
  return (not_plain & json_internal::kHighBits) == 0;
}

}  // namespace firebase

#endif  // FIREBASE_APP_SUPPORT_JSON_STRING_H_
