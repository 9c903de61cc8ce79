#ifndef UPDATES_UPDATE_SETTINGS_H_
#define UPDATES_UPDATE_SETTINGS_H_

// The build's update settings, as recorded in the bundle's
// update-settings.txt (cmake/CorvaneUpdateSettings.cmake): "feed_url=" and
// "public_key=" lines. The program takes them from there only.

#include <string>
#include <string_view>

namespace corvane_update {

constexpr wchar_t kUpdateSettingsFileName[] = L"update-settings.txt";

struct UpdateSettings {
  std::string feed_url;    // Empty: no update checks.
  std::string public_key;  // The key's 32 bytes.

  bool enabled() const { return !feed_url.empty(); }
};

// Parses the file's text. An empty feed URL gives settings with checks off;
// a feed URL that is not allowed (shell/http_url.h), a missing or malformed
// key beside a feed, or an unknown or repeated line gives false with the
// reason in `error` (the program then checks for no updates).
bool ParseUpdateSettings(std::string_view text, UpdateSettings* settings,
                         std::string* error);

}  // namespace corvane_update

#endif  // UPDATES_UPDATE_SETTINGS_H_
