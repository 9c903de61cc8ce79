#ifndef STANDINS_APP_OPTIONS_JSON_H_
#define STANDINS_APP_OPTIONS_JSON_H_

// The application's Firebase options file (flutter_assets/assets/
// firebase_options.json): one JSON object whose members are option field
// names (FirebaseOptions::kFieldNames) or "app_name", each with a string
// value:
//
//   {"app_name": "[DEFAULT]", "api_key": "test-api-key-1", ...}
//
// Members not named are absent. Platform-neutral.

#include <string>

#include "standins/app/host_api_messages.h"

namespace corvane_app {

// Fills the named fields of `options` and, if given, `app_name`. False with
// a reason in `error` for text that is not such an object (bad JSON, a
// value that is not a string, an unknown member name, a member twice);
// `options` and `app_name` are then unchanged.
bool ParseOptionsJson(const std::string& text, FirebaseOptions* options,
                      std::string* app_name, std::string* error);

}  // namespace corvane_app

#endif  // STANDINS_APP_OPTIONS_JSON_H_
