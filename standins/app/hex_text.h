#ifndef STANDINS_APP_HEX_TEXT_H_
#define STANDINS_APP_HEX_TEXT_H_

// Bytes as hexadecimal text, two digits per byte, no separators: the form
// of the request and reply files of the application stand-in's script mode.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace corvane_app {

// Lower-case digits.
std::string ToHex(const uint8_t* data, size_t size);
inline std::string ToHex(const std::vector<uint8_t>& bytes) {
  return ToHex(bytes.data(), bytes.size());
}

// Accepts upper- and lower-case digits; blanks between digit pairs are
// skipped. False (and `bytes` unspecified) on any other character or an odd
// digit count.
bool ParseHex(const std::string& text, std::vector<uint8_t>* bytes);

}  // namespace corvane_app

#endif  // STANDINS_APP_HEX_TEXT_H_
