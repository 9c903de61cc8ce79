/*
 * Converts between the Firebase host API's messages and plain structs, with WireValue as the form
 * in between. The builders nest values from the inside out: options go into an app description or
 * a request, and a result into a reply envelope. The parsers undo this from the outside in,
 * ParseHostReply first, then ParseAppDescription, which calls ParseOptions. They stop at the first
 * mismatch and put its reason in `error`.
 */
#include "standins/app/host_api_messages.h"

#include <utility>

namespace corvane_app {

const char kDartDefaultAppName[] = "[DEFAULT]";

// The position in this table is the position on the wire and in `fields`, so reordering it would
// attach names to the wrong values.
const char* const FirebaseOptions::kFieldNames[kFieldCount] = {
    "api_key",     "app_id",       "messaging_sender_id", "project_id",
    "opaque_4",    "database_url", "storage_bucket",      "opaque_7",
    "tracking_id", "opaque_9",     "opaque_10",           "opaque_11",
    "opaque_12",   "opaque_13",
};

int FirebaseOptions::FieldIndex(const std::string& name) {
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (name == kFieldNames[i]) return static_cast<int>(i);
  }
  return -1;
}

// An absent field is written as null rather than left out, so the list has fourteen items and each
// field keeps its position. A present but empty field stays a string.
WireValue FirebaseOptions::ToWire() const {
  std::vector<WireValue> list;
  for (const std::optional<std::string>& field : fields) {
    list.push_back(field ? WireValue::String(*field) : WireValue::Null());
  }
  return WireValue::Custom(WireValue::Type::kOptions,
                           WireValue::List(std::move(list)));
}

// An absent field and a present empty one compare as different.
bool operator==(const FirebaseOptions& a, const FirebaseOptions& b) {
  return a.fields == b.fields;
}

WireValue AppDescription::ToWire() const {
  // Absent becomes null, which keeps "not stated" apart from false.
  WireValue enabled = automatic_data_collection_enabled
                          ? WireValue::Bool(*automatic_data_collection_enabled)
                          : WireValue::Null();
  return WireValue::Custom(
      WireValue::Type::kResponse,
      WireValue::List({WireValue::String(name), options.ToWire(),
                       std::move(enabled), plugin_values}));
}

WireValue InitializeAppRequest(const std::string& app_name,
                               const FirebaseOptions& options) {
  return WireValue::List({WireValue::String(app_name), options.ToWire()});
}

WireValue SetEnabledRequest(const std::string& app_name, bool enabled) {
  return WireValue::List(
      {WireValue::String(app_name), WireValue::Bool(enabled)});
}

WireValue DeleteRequest(const std::string& app_name) {
  return WireValue::List({WireValue::String(app_name)});
}

// The length of the list is what tells a success from an error: one element here, three in
// ErrorReply.
WireValue SuccessReply(WireValue result) {
  return WireValue::List({std::move(result)});
}

WireValue ErrorReply(const std::string& code, const std::string& message,
                     WireValue details) {
  return WireValue::List({WireValue::String(code), WireValue::String(message),
                          std::move(details)});
}

bool ParseOptions(const WireValue& value, FirebaseOptions* options,
                  std::string* error) {
  // The type is tested first, so items[0] is read only for an options value.
  if (value.type != WireValue::Type::kOptions || !value.items[0].is_list()) {
    *error = "options: not a 129 value holding a list";
    return false;
  }
  const std::vector<WireValue>& list = value.items[0].items;
  if (list.size() != FirebaseOptions::kFieldCount) {
    *error = "options: " + std::to_string(list.size()) + " fields";
    return false;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    // Null is accepted from position 4 on: there it clears the field, while a null at position 3
    // is an error. Fields are stored as the loop goes, so a failure leaves the earlier ones
    // already overwritten.
    bool optional = i >= FirebaseOptions::kRequiredCount;
    if (list[i].is_string()) {
      options->fields[i] = list[i].bytes;
    } else if (optional && list[i].type == WireValue::Type::kNull) {
      options->fields[i].reset();
    } else {
      *error = std::string("options: field ") +
               FirebaseOptions::kFieldNames[i] + " is " + Describe(list[i]);
      return false;
    }
  }
  return true;
}

bool ParseAppDescription(const WireValue& value, AppDescription* app,
                         std::string* error) {
  if (value.type != WireValue::Type::kResponse || !value.items[0].is_list() ||
      value.items[0].items.size() != 4) {
    *error = "app description: not a 130 value holding four elements";
    return false;
  }
  const std::vector<WireValue>& list = value.items[0].items;
  if (!list[0].is_string()) {
    *error = "app description: name is " + Describe(list[0]);
    return false;
  }
  app->name = list[0].bytes;
  // The name has been stored by now, so `app` is partly filled when this or a later check fails.
  if (!ParseOptions(list[1], &app->options, error)) return false;
  if (list[2].type == WireValue::Type::kNull) {
    app->automatic_data_collection_enabled.reset();
  } else if (list[2].type == WireValue::Type::kTrue ||
             list[2].type == WireValue::Type::kFalse) {
    app->automatic_data_collection_enabled =
        list[2].type == WireValue::Type::kTrue;
  } else {
    *error = "app description: automatic_data_collection_enabled is " +
             Describe(list[2]);
    return false;
  }
  if (!list[3].is_map()) {
    *error = "app description: plugin_values is " + Describe(list[3]);
    return false;
  }
  app->plugin_values = list[3];
  return true;
}

// The return value says only whether the bytes form a valid envelope. An error sent by the host
// also returns true, with `ok` false, so callers must check both.
bool ParseHostReply(const uint8_t* data, size_t size, HostReply* reply,
                    std::string* error) {
  WireValue value;
  if (!DecodeMessage(data, size, &value, error)) return false;
  if (!value.is_list() ||
      (value.items.size() != 1 && value.items.size() != 3)) {
    *error = "reply: not a list of one or three elements: " + Describe(value);
    return false;
  }
  *reply = HostReply();
  // The reset above removes what an earlier use of `reply` left, so only the members of the
  // matching case are filled.
  if (value.items.size() == 1) {
    reply->ok = true;
    reply->result = std::move(value.items[0]);
    return true;
  }
  // The code and message must be strings, so a null message makes the reply invalid; the details
  // may be of any type.
  if (!value.items[0].is_string() || !value.items[1].is_string()) {
    *error = "reply: error without code and message texts: " + Describe(value);
    return false;
  }
  reply->code = value.items[0].bytes;
  reply->message = value.items[1].bytes;
  reply->details = std::move(value.items[2]);
  return true;
}

std::string DescribeOptions(const FirebaseOptions& options) {
  std::string text;
  for (size_t i = 0; i < FirebaseOptions::kFieldCount; ++i) {
    // Absent fields are left out, but a present empty one is still listed.
    if (!options.fields[i]) continue;
    if (!text.empty()) text += ' ';
    text += FirebaseOptions::kFieldNames[i];
    text += '=';
    text += Describe(WireValue::String(*options.fields[i]));
  }
  return text;
}

}  // namespace corvane_app
