/*
 * Converts the options and response classes to and from the positional lists that travel in
 * messages. ToList and FromList of a class mirror each other index by index, so a field moved in
 * one must be moved in the other. FromList checks the length first, then reads each element by
 * kind, and reports faults by throwing. A response nests its options as a custom value, not as a
 * plain list.
 */
#include "firebase_core_bridge/messages.h"

#include <stdexcept>

namespace firebase_core_windows {
namespace {

using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::EncodableValueList;
using flutter::EncodableValueMap;

// A list too short for its class cannot be read at its fixed positions.
void RequireListSize(const EncodableValueList& list, size_t size,
                     const char* class_name) {
  // Longer lists pass. A list of one element for the options class gives "CoreFirebaseOptions
  // needs a list of 14 elements, got 1."
  if (list.size() >= size) return;
  throw std::invalid_argument(std::string(class_name) + " needs a list of " +
                              std::to_string(size) + " elements, got " +
                              std::to_string(list.size()) + ".");
}

// Tests presence, not content: a present but empty string is sent as a string, and only an absent
// one as null.
EncodableValue OptionalToValue(const std::optional<std::string>& field) {
  return field ? EncodableValue(*field) : EncodableValue();
}

// Only null means absent; any other value that is not a string makes Get throw.
std::optional<std::string> OptionalFromValue(const EncodableValue& value) {
  if (value.IsNull()) return std::nullopt;
  return value.Get<std::string>();
}

}  // namespace

CoreFirebaseOptions::CoreFirebaseOptions(std::string api_key,
                                         std::string app_id,
                                         std::string messaging_sender_id,
                                         std::string project_id)
    : api_key_(std::move(api_key)),
      app_id_(std::move(app_id)),
      messaging_sender_id_(std::move(messaging_sender_id)),
      project_id_(std::move(project_id)) {}

EncodableValueList CoreFirebaseOptions::ToList() const {
  // The number of entries here must equal kListSize, since FromList refuses anything shorter.
  return EncodableValueList{
      EncodableValue(api_key_),
      EncodableValue(app_id_),
      EncodableValue(messaging_sender_id_),
      EncodableValue(project_id_),
      OptionalToValue(opaque_4_),
      OptionalToValue(database_url_),
      OptionalToValue(storage_bucket_),
      OptionalToValue(opaque_7_),
      OptionalToValue(tracking_id_),
      OptionalToValue(opaque_9_),
      OptionalToValue(opaque_10_),
      OptionalToValue(opaque_11_),
      OptionalToValue(opaque_12_),
      OptionalToValue(opaque_13_),
  };
}

CoreFirebaseOptions CoreFirebaseOptions::FromList(
    const EncodableValueList& list) {
  // Must come before the reads below, because operator[] on a vector does not check its index.
  RequireListSize(list, kListSize, "CoreFirebaseOptions");
  // C++ leaves the evaluation order of these arguments open. That does no harm here, since a wrong
  // kind raises the same error whichever element is read first.
  CoreFirebaseOptions options(
      list[0].Get<std::string>(), list[1].Get<std::string>(),
      list[2].Get<std::string>(), list[3].Get<std::string>());
  options.opaque_4_ = OptionalFromValue(list[4]);
  options.database_url_ = OptionalFromValue(list[5]);
  options.storage_bucket_ = OptionalFromValue(list[6]);
  options.opaque_7_ = OptionalFromValue(list[7]);
  options.tracking_id_ = OptionalFromValue(list[8]);
  options.opaque_9_ = OptionalFromValue(list[9]);
  options.opaque_10_ = OptionalFromValue(list[10]);
  options.opaque_11_ = OptionalFromValue(list[11]);
  options.opaque_12_ = OptionalFromValue(list[12]);
  options.opaque_13_ = OptionalFromValue(list[13]);
  return options;
}

CoreInitializeResponse::CoreInitializeResponse(std::string name,
                                               CoreFirebaseOptions options,
                                               EncodableValueMap plugin_values)
    : name_(std::move(name)),
      options_(std::move(options)),
      plugin_values_(std::move(plugin_values)) {}

EncodableValueList CoreInitializeResponse::ToList() const {
  // Wrapping the options in a CustomValue keeps their class, which FromList asks for again. An
  // unset flag is sent as null, so it stays distinct from false.
  return EncodableValueList{
      EncodableValue(name_),
      EncodableValue(CustomValue(options_)),
      automatic_data_collection_enabled_
          ? EncodableValue(*automatic_data_collection_enabled_)
          : EncodableValue(),
      EncodableValue(plugin_values_),
  };
}

CoreInitializeResponse CoreInitializeResponse::FromList(
    const EncodableValueList& list) {
  RequireListSize(list, kListSize, "CoreInitializeResponse");
  // These reads only bind references into the list; the copies are made when the response is
  // constructed.
  const EncodableValueMap& plugin_values = list[3].Get<EncodableValueMap>();
  const CustomValue& options_value = list[1].Get<CustomValue>();
  // One statement per element: the order of the checks decides which error
  // a message with several faults reports.
  const CoreFirebaseOptions& options = options_value.Get<CoreFirebaseOptions>();
  // Read after the options, so a list with an integer as name and another class in element 1
  // reports the class, not the name.
  const std::string& name = list[0].Get<std::string>();
  CoreInitializeResponse response(name, options, plugin_values);
  // Null leaves the flag absent. Anything else must be a real boolean, so an integer 1 throws.
  if (!list[2].IsNull()) {
    response.automatic_data_collection_enabled_ = list[2].Get<bool>();
  }
  return response;
}

}  // namespace firebase_core_windows
