/*
 * Converts bytes to hexadecimal text and back, with DigitValue checking and converting single
 * digits for the parser.
 */
#include "standins/app/hex_text.h"

namespace corvane_app {
namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ToHex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(2 * size, '0');
  for (size_t i = 0; i < size; ++i) {
    // The high half comes first: the byte 167 becomes "a7".
    text[2 * i] = kDigits[data[i] >> 4];
    text[2 * i + 1] = kDigits[data[i] & 15];
  }
  return text;
}

bool ParseHex(const std::string& text, std::vector<uint8_t>* bytes) {
  bytes->clear();
  bytes->reserve(text.size() / 2);
  size_t i = 0;
  while (i < text.size()) {
    // Blanks are skipped only where a pair may start, so "a7 0f" parses but "a 7" fails on its
    // second character.
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return false;
    int high = DigitValue(text[i]);
    int low = DigitValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<uint8_t>(high * 16 + low));
    i += 2;
  }
  return true;
}

}  // namespace corvane_app
