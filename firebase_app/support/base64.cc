/*
 * Converts between bytes and Base64 text in the standard and URL-safe alphabets. The four public
 * encoders share Encode and differ only in alphabet and padding, while one decoding table serves
 * both alphabets. Base64EncodedSize and Base64DecodedSize fix the buffer length before any
 * character is written, so they must agree with the loops that fill it. Results are built in a
 * local string and moved out last, which is what lets input and output be the same object.
 */
#include "firebase_app/support/base64.h"

#include <array>
#include <cstdint>
#include <utility>

namespace firebase {
namespace {

constexpr char kStandardAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafeAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kPad = '=';
// Valid values end at 63, so 0xFF has the two top bits set that the fast path of the decoder tests
// for.
constexpr uint8_t kInvalid = 0xFF;

// One table for both alphabets: "+" and "-" are 62, "/" and "_" are 63, "="
// is 0 (the decoder tells it apart by the character); everything else,
// bytes from 0x80 up included, is invalid.
constexpr std::array<uint8_t, 256> MakeDecodingTable() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  // The first 62 characters are the same in both alphabets, so they are written twice with equal
  // values.
  for (int i = 0; i < 64; ++i) {
    table[static_cast<uint8_t>(kStandardAlphabet[i])] = static_cast<uint8_t>(i);
    table[static_cast<uint8_t>(kUrlSafeAlphabet[i])] = static_cast<uint8_t>(i);
  }
  table[static_cast<uint8_t>(kPad)] = 0;
  return table;
}
constexpr std::array<uint8_t, 256> kDecodingTable = MakeDecodingTable();

bool Encode(const std::string& input, std::string* output, const char* alphabet,
            bool padded) {
  if (output == nullptr) return false;
  const size_t size = input.size();
  const auto* in = reinterpret_cast<const uint8_t*>(input.data());
  std::string result(Base64EncodedSize(size), '\0');
  char* out = &result[0];
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    // Three bytes form 24 bits, cut into four 6-bit indexes: "Man" is 0x4D616E, giving 19, 22, 5,
    // 46, or "TWFu".
    const uint32_t bits = static_cast<uint32_t>(in[i]) << 16 |
                          static_cast<uint32_t>(in[i + 1]) << 8 | in[i + 2];
    out[0] = alphabet[bits >> 18];
    out[1] = alphabet[(bits >> 12) & 0x3F];
    out[2] = alphabet[(bits >> 6) & 0x3F];
    out[3] = alphabet[bits & 0x3F];
    out += 4;
  }
  if (i < size) {  // One or two bytes left; the missing ones count as 0.
    // A single "M" gives 0x4D0000, indexes 19 and 16, and so "TQ=="; with two bytes left, the
    // third character carries data as well.
    const bool two = i + 1 < size;
    const uint32_t bits = static_cast<uint32_t>(in[i]) << 16 |
                          (two ? static_cast<uint32_t>(in[i + 1]) << 8 : 0);
    out[0] = alphabet[bits >> 18];
    out[1] = alphabet[(bits >> 12) & 0x3F];
    out[2] = two ? alphabet[(bits >> 6) & 0x3F] : kPad;
    out[3] = kPad;
  }
  // At most two "=" can end the text, so two checks suffice; the tests on end cover empty input.
  if (!padded) {
    size_t end = result.size();
    if (end >= 1 && result[end - 1] == kPad) --end;
    if (end >= 1 && result[end - 1] == kPad) --end;
    result.resize(end);
  }
  *output = std::move(result);
  return true;
}

}  // namespace

bool Base64Encode(const std::string& input, std::string* output) {
  return Encode(input, output, kStandardAlphabet, /*padded=*/false);
}

bool Base64EncodePadded(const std::string& input, std::string* output) {
  return Encode(input, output, kStandardAlphabet, /*padded=*/true);
}

bool Base64EncodeUrlSafe(const std::string& input, std::string* output) {
  return Encode(input, output, kUrlSafeAlphabet, /*padded=*/false);
}

bool Base64EncodeUrlSafePadded(const std::string& input, std::string* output) {
  return Encode(input, output, kUrlSafeAlphabet, /*padded=*/true);
}

// Rounds up to whole groups: 4 bytes give 4 * (6 / 3) = 8 characters.
size_t Base64EncodedSize(size_t input_size) {
  return 4 * ((input_size + 2) / 3);
}

size_t Base64DecodedSize(const std::string& input) {
  const size_t size = input.size();
  switch (size % 4) {
    case 1:
      return 0;
    // Two characters over hold one byte, three hold two: a size of 6 gives 3 * 2 - 2 = 4.
    case 2:
      return 3 * ((size + 3) / 4) - 2;
    case 3:
      return 3 * ((size + 3) / 4) - 1;
    default: {
      size_t decoded = 3 * (size / 4);
      // A nonzero size here is at least 4, so reading size - 2 stays in range.
      if (size > 0 && input[size - 1] == kPad) {
        --decoded;
        if (input[size - 2] == kPad) --decoded;
      }
      return decoded;
    }
  }
}

// Decodes all groups but the last in a fast loop and the last one in a slower loop that handles
// padding and missing characters. Empty input has no groups, skips both loops and succeeds with
// empty output.
bool Base64Decode(const std::string& input, std::string* output) {
  if (output == nullptr) return false;
  const size_t size = input.size();
  if (size % 4 == 1) return false;
  // Padding belongs only to full groups: a text of 4k + 3 characters ending
  // in "=" would promise one byte more than it holds.
  if (size % 4 != 0 && input[size - 1] == kPad) return false;
  std::string result(Base64DecodedSize(input), '\0');
  char* out = &result[0];
  const size_t groups = (size + 3) / 4;
  // Fast path: every group but the last has four characters and no "=".
  const auto* in = reinterpret_cast<const uint8_t*>(input.data());
  size_t group = 0;
  for (; group + 1 < groups; ++group, in += 4) {
    const uint8_t a = kDecodingTable[in[0]];
    const uint8_t b = kDecodingTable[in[1]];
    const uint8_t c = kDecodingTable[in[2]];
    const uint8_t d = kDecodingTable[in[3]];
    // One test on the combined values finds any invalid character. "=" needs its own comparisons,
    // because the table maps it to 0 just like "A".
    if (((a | b | c | d) & 0xC0) != 0 || in[0] == kPad || in[1] == kPad ||
        in[2] == kPad || in[3] == kPad) {
      return false;
    }
    const uint32_t bits = static_cast<uint32_t>(a) << 18 |
                          static_cast<uint32_t>(b) << 12 |
                          static_cast<uint32_t>(c) << 6 | d;
    out[0] = static_cast<char>(bits >> 16);
    out[1] = static_cast<char>(bits >> 8);
    out[2] = static_cast<char>(bits);
    out += 3;
  }
  for (; group < groups; ++group) {
    const bool last = group + 1 == groups;
    char c[4];
    uint32_t bits = 0;
    for (size_t j = 0; j < 4; ++j) {
      const size_t index = 4 * group + j;
      c[j] = index < size ? input[index] : kPad;  // Missing ones count as "=".
      const uint8_t value = kDecodingTable[static_cast<uint8_t>(c[j])];
      if (value == kInvalid) return false;
      bits = bits << 6 | value;
    }
    const bool pad2 = c[2] == kPad;
    const bool pad3 = c[3] == kPad;
    // A group needs two real characters to hold even one byte.
    if (c[0] == kPad || c[1] == kPad) return false;
    // "=" in third place is valid only when the fourth is "=" too.
    if (pad2 && !(last && pad3)) return false;
    if (pad3 && !last) return false;
    *out++ = static_cast<char>(bits >> 16);
    if (pad2) {
      // "TQ==" gives 0x4D0000 and passes; "TR==" gives 0x4D1000, whose leftover bits would be
      // lost, so it is refused.
      if ((bits & 0xFFFF) != 0) return false;  // Only canonical text.
    } else {
      *out++ = static_cast<char>(bits >> 8);
    }
    if (pad3) {
      // With one "=", only the low byte is spare: "TWE=" gives 0x4D6100 and passes, "TWF=" gives
      // 0x4D6140 and fails. After two "=" this holds already.
      if ((bits & 0xFF) != 0) return false;
    } else {
      *out++ = static_cast<char>(bits);
    }
  }
  // The bytes written must match the size computed in advance.
  if (out != result.data() + result.size()) return false;
  *output = std::move(result);
  return true;
}

}  // namespace firebase
