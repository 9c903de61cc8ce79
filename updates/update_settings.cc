/*
 * Reads the settings text line by line, then judges the URL and key together once every line is
 * known. The result is built in a local value and moved out at the end, so a refusal leaves the
 * caller's settings as they were and fills in only the error.
 */
#include "updates/update_settings.h"

#include "shell/http_url.h"
#include "updates/update_signature.h"

namespace corvane_update {

bool ParseUpdateSettings(std::string_view text, UpdateSettings* settings,
                         std::string* error) {
  // Flags are needed because an empty value is allowed: a second "feed_url=" is a repeat even if
  // the first was empty.
  bool seen_url = false, seen_key = false;
  std::string url, key_text;
  size_t line_number = 0;
  while (!text.empty()) {
    // Without a final newline, `end` is npos, the rest is the last line, and the loop ends.
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view()
                                         : text.substr(end + 1);
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    // Only the first '=' splits the line, so the padding at the end of a base64 key stays in the
    // value.
    size_t equals = line.find('=');
    std::string_view name = line.substr(0, equals);
    std::string_view value = equals == std::string_view::npos
                                 ? std::string_view()
                                 : line.substr(equals + 1);
    bool* seen = nullptr;
    std::string* target = nullptr;
    if (equals != std::string_view::npos && name == "feed_url") {
      seen = &seen_url;
      target = &url;
    } else if (equals != std::string_view::npos && name == "public_key") {
      seen = &seen_key;
      target = &key_text;
    }
    if (seen == nullptr || *seen) {
      *error = "update settings: line " + std::to_string(line_number) +
               (seen ? " repeats a setting" : " is not a known setting");
      return false;
    }
    *seen = true;
    *target = std::string(value);
  }
  UpdateSettings parsed;
  // With no feed the key is not looked at, so even a malformed one passes.
  if (!url.empty()) {
    if (!IsAllowedUrl(url)) {
      *error =
          "update settings: the feed URL is neither HTTPS nor this "
          "machine's loopback";
      return false;
    }
    std::string key;
    // A missing key leaves `key_text` empty, which cannot give 32 bytes and is refused here.
    if (!DecodeBase64Strict(key_text, &key) || key.size() != kPublicKeyBytes) {
      *error = "update settings: the public key is not the base64 of 32 bytes";
      return false;
    }
    parsed.feed_url = url;
    parsed.public_key = std::move(key);
  }
  *settings = std::move(parsed);
  return true;
}

}  // namespace corvane_update
