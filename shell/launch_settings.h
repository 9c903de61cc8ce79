#ifndef SHELL_LAUNCH_SETTINGS_H_
#define SHELL_LAUNCH_SETTINGS_H_

#include <string>
#include <vector>

// The launch settings of the build (CORVANE_SINGLE_INSTANCE,
// CORVANE_URL_SCHEMES, CORVANE_FILE_TYPES, CORVANE_APP_USER_MODEL_ID),
// which the build records in corvane.exe as the resource
// IDR_LAUNCH_SETTINGS: UTF-8 lines "name=value", lists separated by ",".
struct LaunchSettings {
  bool single_instance = true;
  std::vector<std::string> url_schemes = {"corvane"};
  std::vector<std::string> file_types;
  std::string app_user_model_id = "corvane.corvane";
};

// Reads the settings from `text`. Lines of other names, and lines without
// "=", are skipped; a setting that is absent keeps its default above.
LaunchSettings ParseLaunchSettings(const std::string& text);

// The settings recorded in this program's resource; the defaults when it
// has none.
LaunchSettings ReadLaunchSettings();

#endif  // SHELL_LAUNCH_SETTINGS_H_
