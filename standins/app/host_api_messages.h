#ifndef STANDINS_APP_HOST_API_MESSAGES_H_
#define STANDINS_APP_HOST_API_MESSAGES_H_

// The Firebase core host API as the Dart side of an application speaks it:
// the channel names, the requests, the options message (type byte 129),
// the app description (type byte 130) and the reply envelopes. Written from
// the wire format on top of wire_value.h; nothing is shared with the host.
//
//   std::vector<uint8_t> request = EncodeMessage(
//       InitializeAppRequest("b", options));
//   ... send it on kInitializeAppChannel, then with the reply bytes:
//   HostReply reply;
//   if (ParseHostReply(data, size, &reply, &error) && reply.ok) {
//     AppDescription app;
//     ParseAppDescription(reply.result, &app, &error);
//   }

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "firebase_core_bridge/host_api_channels.h"
#include "standins/app/wire_value.h"

namespace corvane_app {

// The channels, as the bridge answers on them.
using firebase_core_windows::kDeleteChannel;
using firebase_core_windows::kHostApiChannelCount;
using firebase_core_windows::kHostApiChannels;
using firebase_core_windows::kInitializeAppChannel;
using firebase_core_windows::kInitializeCoreChannel;
using firebase_core_windows::kOptionsFromResourceChannel;
using firebase_core_windows::kSetAutomaticDataCollectionEnabledChannel;
using firebase_core_windows::kSetAutomaticResourceManagementEnabledChannel;

// The app name the Dart side uses when it is given none.
extern const char kDartDefaultAppName[];

// The options of one Firebase app: fourteen text fields in wire order, the
// first four required. An optional field is absent (nullopt) or present,
// possibly empty.
struct FirebaseOptions {
  static constexpr size_t kFieldCount = 14;
  static constexpr size_t kRequiredCount = 4;
  // The field names in wire order: "api_key", "app_id",
  // "messaging_sender_id", "project_id", "opaque_4", "database_url",
  // "storage_bucket", "opaque_7", "tracking_id", "opaque_9" ... "opaque_13".
  static const char* const kFieldNames[kFieldCount];
  // The position of a field name; -1 when there is none of that name.
  static int FieldIndex(const std::string& name);

  FirebaseOptions() {
    for (size_t i = 0; i < kRequiredCount; ++i) fields[i] = std::string();
  }

  std::array<std::optional<std::string>, kFieldCount> fields;

  const std::string& api_key() const { return *fields[0]; }
  const std::string& app_id() const { return *fields[1]; }
  const std::string& messaging_sender_id() const { return *fields[2]; }
  const std::string& project_id() const { return *fields[3]; }

  // The custom value with type byte 129.
  WireValue ToWire() const;
};

bool operator==(const FirebaseOptions& a, const FirebaseOptions& b);

// The description of one app (type byte 130).
struct AppDescription {
  std::string name;
  FirebaseOptions options;
  std::optional<bool> automatic_data_collection_enabled;
  WireValue plugin_values = WireValue::Map({});

  WireValue ToWire() const;
};

// A reply of the host API: [result] on success, [code, message, details]
// on failure.
struct HostReply {
  bool ok = false;
  WireValue result;  // When ok.
  std::string code;  // When not ok.
  std::string message;
  WireValue details;
};

// Requests, as the Dart side builds them.
WireValue InitializeAppRequest(const std::string& app_name,
                               const FirebaseOptions& options);
WireValue SetEnabledRequest(const std::string& app_name, bool enabled);
WireValue DeleteRequest(const std::string& app_name);

// Replies, as the host must build them.
WireValue SuccessReply(WireValue result);
WireValue ErrorReply(const std::string& code, const std::string& message,
                     WireValue details = WireValue::Null());

// Each returns false with a reason in `error` when the value or bytes are
// not of the expected shape.
bool ParseOptions(const WireValue& value, FirebaseOptions* options,
                  std::string* error);
bool ParseAppDescription(const WireValue& value, AppDescription* app,
                         std::string* error);
bool ParseHostReply(const uint8_t* data, size_t size, HostReply* reply,
                    std::string* error);

// Readable text: the options' present fields as name="value" pairs.
std::string DescribeOptions(const FirebaseOptions& options);

}  // namespace corvane_app

#endif  // STANDINS_APP_HOST_API_MESSAGES_H_
