#ifndef FIREBASE_CORE_BRIDGE_MESSAGES_H_
#define FIREBASE_CORE_BRIDGE_MESSAGES_H_

// The message classes and result types of the Firebase core host API. Their
// list forms are part of the wire format shared with the Dart side: element
// positions and kinds must not change.

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "flutter/encodable_value.h"

namespace firebase_core_windows {

// A failure reported by a host-API operation: sent to the Dart side as the
// list [code, message, details].
class FlutterError {
 public:
  explicit FlutterError(std::string code) : code_(std::move(code)) {}
  FlutterError(std::string code, std::string message)
      : code_(std::move(code)), message_(std::move(message)) {}
  FlutterError(std::string code, std::string message,
               flutter::EncodableValue details)
      : code_(std::move(code)),
        message_(std::move(message)),
        details_(std::move(details)) {}

  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  // Null when not given.
  const flutter::EncodableValue& details() const { return details_; }

 private:
  std::string code_;
  std::string message_;
  flutter::EncodableValue details_;
};

// The result of a host-API operation that yields a T: either a T or a
// FlutterError.
template <typename T>
class ErrorOr {
 public:
  ErrorOr(const T& value) : result_(value) {}
  ErrorOr(T&& value) : result_(std::move(value)) {}
  ErrorOr(const FlutterError& error) : result_(error) {}
  ErrorOr(FlutterError&& error) : result_(std::move(error)) {}

  bool has_error() const {
    return std::holds_alternative<FlutterError>(result_);
  }

  // The held value or error; asking for the one not held throws
  // flutter::BadVariantAccess.
  const T& value() const { return Get<T>(); }
  const FlutterError& error() const { return Get<FlutterError>(); }

 private:
  template <typename U>
  const U& Get() const {
    const U* held = std::get_if<U>(&result_);
    if (held == nullptr) throw flutter::BadVariantAccess();
    return *held;
  }

  std::variant<T, FlutterError> result_;
};

// The settings of one Firebase app: four required strings and ten optional
// ones, byte strings taken over unchanged. An optional field tells absent
// (std::nullopt) from present and empty.
class CoreFirebaseOptions {
 public:
  // The number of elements of the list form.
  static constexpr size_t kListSize = 14;

  // The required fields; every optional field is absent.
  CoreFirebaseOptions(std::string api_key, std::string app_id,
                      std::string messaging_sender_id, std::string project_id);

  const std::string& api_key() const { return api_key_; }
  const std::string& app_id() const { return app_id_; }
  const std::string& messaging_sender_id() const {
    return messaging_sender_id_;
  }
  const std::string& project_id() const { return project_id_; }

  const std::optional<std::string>& opaque_4() const { return opaque_4_; }
  void set_opaque_4(std::optional<std::string> value) {
    opaque_4_ = std::move(value);
  }
  const std::optional<std::string>& database_url() const {
    return database_url_;
  }
  void set_database_url(std::optional<std::string> value) {
    database_url_ = std::move(value);
  }
  const std::optional<std::string>& storage_bucket() const {
    return storage_bucket_;
  }
  void set_storage_bucket(std::optional<std::string> value) {
    storage_bucket_ = std::move(value);
  }
  const std::optional<std::string>& opaque_7() const { return opaque_7_; }
  void set_opaque_7(std::optional<std::string> value) {
    opaque_7_ = std::move(value);
  }
  const std::optional<std::string>& tracking_id() const { return tracking_id_; }
  void set_tracking_id(std::optional<std::string> value) {
    tracking_id_ = std::move(value);
  }
  const std::optional<std::string>& opaque_9() const { return opaque_9_; }
  void set_opaque_9(std::optional<std::string> value) {
    opaque_9_ = std::move(value);
  }
  const std::optional<std::string>& opaque_10() const { return opaque_10_; }
  void set_opaque_10(std::optional<std::string> value) {
    opaque_10_ = std::move(value);
  }
  const std::optional<std::string>& opaque_11() const { return opaque_11_; }
  void set_opaque_11(std::optional<std::string> value) {
    opaque_11_ = std::move(value);
  }
  const std::optional<std::string>& opaque_12() const { return opaque_12_; }
  void set_opaque_12(std::optional<std::string> value) {
    opaque_12_ = std::move(value);
  }
  const std::optional<std::string>& opaque_13() const { return opaque_13_; }
  void set_opaque_13(std::optional<std::string> value) {
    opaque_13_ = std::move(value);
  }

  // The 14 fields in order: required ones as strings, optional ones as
  // strings when present and null when absent.
  flutter::EncodableValueList ToList() const;

  // The inverse of ToList; elements after the 14th are ignored. Throws
  // std::invalid_argument for a list of fewer than 14 elements and
  // flutter::BadVariantAccess for an element of the wrong kind.
  static CoreFirebaseOptions FromList(const flutter::EncodableValueList& list);

 private:
  std::string api_key_;
  std::string app_id_;
  std::string messaging_sender_id_;
  std::string project_id_;
  std::optional<std::string> opaque_4_;
  std::optional<std::string> database_url_;
  std::optional<std::string> storage_bucket_;
  std::optional<std::string> opaque_7_;
  std::optional<std::string> tracking_id_;
  std::optional<std::string> opaque_9_;
  std::optional<std::string> opaque_10_;
  std::optional<std::string> opaque_11_;
  std::optional<std::string> opaque_12_;
  std::optional<std::string> opaque_13_;
};

// The description of one created app.
class CoreInitializeResponse {
 public:
  // The number of elements of the list form.
  static constexpr size_t kListSize = 4;

  // automatic_data_collection_enabled is absent.
  CoreInitializeResponse(std::string name, CoreFirebaseOptions options,
                         flutter::EncodableValueMap plugin_values);

  const std::string& name() const { return name_; }
  const CoreFirebaseOptions& options() const { return options_; }
  const std::optional<bool>& automatic_data_collection_enabled() const {
    return automatic_data_collection_enabled_;
  }
  void set_automatic_data_collection_enabled(std::optional<bool> value) {
    automatic_data_collection_enabled_ = value;
  }
  const flutter::EncodableValueMap& plugin_values() const {
    return plugin_values_;
  }

  // [name, CustomValue holding a copy of the options, the boolean or null,
  // plugin_values].
  flutter::EncodableValueList ToList() const;

  // The inverse of ToList; elements after the 4th are ignored. Throws
  // std::invalid_argument for a list of fewer than 4 elements,
  // flutter::BadVariantAccess for an element of the wrong kind and
  // flutter::BadAnyCast when element 1 holds another class than
  // CoreFirebaseOptions. Element 3 and the kind of element 1 are checked
  // first, then the class element 1 holds, then elements 0 and 2.
  static CoreInitializeResponse FromList(
      const flutter::EncodableValueList& list);

 private:
  std::string name_;
  CoreFirebaseOptions options_;
  std::optional<bool> automatic_data_collection_enabled_;
  flutter::EncodableValueMap plugin_values_;
};

}  // namespace firebase_core_windows

#endif  // FIREBASE_CORE_BRIDGE_MESSAGES_H_
