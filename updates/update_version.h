#ifndef UPDATES_UPDATE_VERSION_H_
#define UPDATES_UPDATE_VERSION_H_

// The version an update feed and the running build are compared by:
// major.minor.patch.build, four decimal parts of 0 to 65535 each, the form
// of the project's version and of `sparkle:version` in our feeds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane_update {

struct UpdateVersion {
  std::array<uint32_t, 4> parts{};

  // "1.0.15.348".
  std::string ToString() const;

  friend bool operator<(const UpdateVersion& a, const UpdateVersion& b) {
    return a.parts < b.parts;
  }
  friend bool operator==(const UpdateVersion& a, const UpdateVersion& b) {
    return a.parts == b.parts;
  }
};

// Exactly four parts of decimal digits (at most five each, no signs, spaces
// or other characters), each at most 65535; anything else is no version.
std::optional<UpdateVersion> ParseUpdateVersion(std::string_view text);

}  // namespace corvane_update

#endif  // UPDATES_UPDATE_VERSION_H_
