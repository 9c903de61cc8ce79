/*
 * Turns dotted version text into four numbers and back; parsing walks the text once and returns
 * nothing as soon as a part does not fit.
 */
#include "updates/update_version.h"

namespace corvane_update {

std::string UpdateVersion::ToString() const {
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
         std::to_string(parts[2]) + "." + std::to_string(parts[3]);
}

std::optional<UpdateVersion> ParseUpdateVersion(std::string_view text) {
  UpdateVersion version;
  size_t position = 0;
  for (size_t part = 0; part < version.parts.size(); ++part) {
    if (part > 0) {
      if (position >= text.size() || text[position] != '.') return {};
      ++position;
    }
    size_t digits = 0;
    uint32_t value = 0;
    while (position < text.size() && text[position] >= '0' &&
           text[position] <= '9') {
      // Refusing the sixth digit keeps value at 99999 or less, so it cannot overflow before the
      // check against 65535.
      if (++digits > 5) return {};
      value = value * 10 + static_cast<uint32_t>(text[position] - '0');
      ++position;
    }
    if (digits == 0 || value > 65535) return {};
    version.parts[part] = value;
  }
  if (position != text.size()) return {};
  return version;
}

}  // namespace corvane_update
