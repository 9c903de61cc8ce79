#ifndef UPDATES_APPCAST_H_
#define UPDATES_APPCAST_H_

// The update feed: a Sparkle appcast (RSS 2.0 with the namespace
// http://www.andymatuschak.org/xml-namespaces/sparkle). Reading it gives
// each <item> as it stands, untrusted; SelectUpdate then picks the one
// update this build takes, by rules that are plain code.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updates/update_version.h"

namespace corvane_update {

constexpr char kSparkleNamespace[] =
    "http://www.andymatuschak.org/xml-namespaces/sparkle";
// A feed is at most this long; a longer one is refused unread.
constexpr size_t kMaxAppcastBytes = 1 << 20;
// A package is at most this long (it is read whole to check its signature).
constexpr uint64_t kMaxPackageBytes = uint64_t{1} << 31;

// One <item> of a feed, its texts as written (UTF-8). Absent fields are
// empty, with `has_os` and `has_enclosure` telling absent from empty.
struct AppcastItem {
  std::string title;
  // <sparkle:version>, else the enclosure's sparkle:version.
  std::string version;
  // <sparkle:shortVersionString>, else the enclosure's.
  std::string short_version;
  std::string release_notes_link;
  bool has_enclosure = false;
  bool has_os = false;
  std::string os;  // The enclosure's sparkle:os.
  std::string url;
  std::string length;
  std::string ed_signature;  // base64, as written.
};

// Reads a feed's items, in document order. False, with the reason in
// `error`, for a feed longer than kMaxAppcastBytes, one that is not
// well-formed XML, one with a DTD (no entity of a feed is ever expanded)
// and one whose root is not <rss>. (XmlLite on Windows.)
bool ReadAppcast(std::string_view xml, std::vector<AppcastItem>* items,
                 std::string* error);

// The update a feed offers this build, checked as far as a feed can be.
struct UpdateOffer {
  UpdateVersion version;
  std::string url;
  uint64_t length = 0;
  std::string signature;           // The 64 bytes of the Ed25519 signature.
  std::string release_notes_link;  // Empty unless an allowed URL.
};

struct UpdateSelection {
  std::optional<UpdateOffer> offer;
  // Why each item that was not taken was not: "item <n>: <reason>", n from 1.
  std::vector<std::string> skipped;
};

// Takes an item only if its enclosure's sparkle:os is absent or "windows",
// its version has four parts and is newer than `running`, and its enclosure
// has an allowed `url` (shell/http_url.h), a `length` of 1 to
// kMaxPackageBytes in plain decimal, and a `sparkle:edSignature` that is
// the base64 of 64 bytes. Of those, the newest wins; of equal versions,
// the first.
UpdateSelection SelectUpdate(const std::vector<AppcastItem>& items,
                             const UpdateVersion& running);

}  // namespace corvane_update

#endif  // UPDATES_APPCAST_H_
