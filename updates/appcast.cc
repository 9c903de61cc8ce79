/*
 * Turns the raw items of a feed into at most one update offer, plus a reason for each item
 * refused. SelectUpdate hands each item to CheckItem, which runs its tests in a fixed order and
 * returns the first failure as text; an empty text means the offer was filled in. The signature is
 * only decoded and measured here, not verified against a package.
 */
#include "updates/appcast.h"

#include "shell/http_url.h"
#include "updates/update_signature.h"

namespace corvane_update {
namespace {

// Plain decimal, no sign or spaces, 1 to kMaxPackageBytes.
bool ParseLength(const std::string& text, uint64_t* length) {
  // Nineteen digits reach at most 9999999999999999999, which is below 2^64, so the sum below
  // cannot wrap before the bound is checked.
  if (text.empty() || text.size() > 19) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value == 0 || value > kMaxPackageBytes) return false;
  *length = value;
  return true;
}

// Why `item` is not an update for `running`, or empty when it is one
// (then `offer` holds it).
std::string CheckItem(const AppcastItem& item, const UpdateVersion& running,
                      UpdateOffer* offer) {
  if (!item.has_enclosure) return "no enclosure";
  if (item.has_os && item.os != "windows") {
    return "for another system (sparkle:os \"" + item.os + "\")";
  }
  std::optional<UpdateVersion> version = ParseUpdateVersion(item.version);
  if (!version) {
    return "no four-part sparkle:version (\"" + item.version + "\")";
  }
  // Negated less-than refuses an equal version as well as an older one.
  if (!(running < *version)) {
    return "version " + version->ToString() + " is not newer than " +
           running.ToString();
  }
  if (item.url.empty()) return "no enclosure url";
  if (!IsAllowedUrl(item.url)) {
    return "enclosure url is neither HTTPS nor this machine's loopback";
  }
  uint64_t length = 0;
  if (!ParseLength(item.length, &length)) {
    return "no valid enclosure length (\"" + item.length + "\")";
  }
  if (item.ed_signature.empty()) return "no sparkle:edSignature";
  std::string signature;
  if (!DecodeBase64Strict(item.ed_signature, &signature) ||
      signature.size() != kSignatureBytes) {
    return "sparkle:edSignature is not the base64 of 64 bytes";
  }
  offer->version = *version;
  offer->url = item.url;
  offer->length = length;
  offer->signature = std::move(signature);
  // A link that is not allowed costs the item only its link, not the offer.
  offer->release_notes_link =
      IsAllowedUrl(item.release_notes_link) ? item.release_notes_link : "";
  return "";
}

}  // namespace

UpdateSelection SelectUpdate(const std::vector<AppcastItem>& items,
                             const UpdateVersion& running) {
  UpdateSelection selection;
  for (size_t i = 0; i < items.size(); ++i) {
    UpdateOffer offer;
    std::string reason = CheckItem(items[i], running, &offer);
    if (!reason.empty()) {
      selection.skipped.push_back("item " + std::to_string(i + 1) + ": " +
                                  reason);
      continue;
    }
    // The strict comparison keeps the earlier of two equal versions. An offer that is beaten here
    // leaves no entry in `skipped`.
    if (!selection.offer || selection.offer->version < offer.version) {
      selection.offer = std::move(offer);
    }
  }
  return selection;
}

}  // namespace corvane_update
