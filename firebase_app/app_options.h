#ifndef FIREBASE_APP_APP_OPTIONS_H_
#define FIREBASE_APP_APP_OPTIONS_H_

#include <cstddef>
#include <string>

namespace firebase {

// The identifiers that configure one Firebase app. Each field is UTF-8 text
// without NULs; a field counts as set when it is not empty. A default
// record has every field empty.
class AppOptions {
 public:
  AppOptions() = default;
  AppOptions(const AppOptions&) = default;
  AppOptions& operator=(const AppOptions&) = default;

  // Getters return text owned by the record, valid until the field changes.
  // Setters copy NUL-terminated text (which must not be null).
  const char* package_name() const { return package_name_.c_str(); }
  void set_package_name(const char* value) { package_name_ = value; }
  const char* api_key() const { return api_key_.c_str(); }
  void set_api_key(const char* value) { api_key_ = value; }
  const char* app_id() const { return app_id_.c_str(); }
  void set_app_id(const char* value) { app_id_ = value; }
  const char* client_id() const { return client_id_.c_str(); }
  void set_client_id(const char* value) { client_id_ = value; }
  const char* database_url() const { return database_url_.c_str(); }
  void set_database_url(const char* value) { database_url_ = value; }
  const char* tracking_id() const { return tracking_id_.c_str(); }
  void set_tracking_id(const char* value) { tracking_id_ = value; }
  const char* messaging_sender_id() const {
    return messaging_sender_id_.c_str();
  }
  void set_messaging_sender_id(const char* value) {
    messaging_sender_id_ = value;
  }
  const char* storage_bucket() const { return storage_bucket_.c_str(); }
  void set_storage_bucket(const char* value) { storage_bucket_ = value; }
  const char* project_id() const { return project_id_.c_str(); }
  void set_project_id(const char* value) { project_id_ = value; }

  // Sets the directory prefix of the default configuration files (empty: the
  // current directory). A non-empty path that ends in neither '\\' nor '/'
  // gets a '\\' appended, so POSIX callers pass a path ending in '/'.
  static void SetDefaultConfigPath(const char* path);

  // Fills `options` (not null) from the configuration file at the UTF-8
  // `path`. Fails, without a message of its own, when the file cannot be
  // opened or read or is larger than 512000 bytes, and when the parser
  // rejects it (the parser logs why).
  static bool LoadFromFile(const char* path, AppOptions* options);

  // Fills the record from "google-services-desktop.json", else from
  // "google-services.json", in the default config directory. With a null
  // `options` a new record is created and, on success, returned to the
  // caller, who owns it. Returns null (after logging the error) when neither
  // file loads.
  static AppOptions* LoadDefault(AppOptions* options);

  // Parses a configuration document (NUL-terminated JSON) into `options`.
  // With a null `options` a new record is created and, on success, returned
  // to the caller, who owns it; on failure it is destroyed. Only members
  // present in the document change the record; a failed load may leave the
  // fields copied before the failure. Returns null after logging the reason.
  static AppOptions* LoadFromJsonConfig(const char* config,
                                        AppOptions* options = nullptr);

  // Completes app_id, api_key and project_id, each only when empty, from the
  // default configuration files (which are not touched when all three are
  // set). Returns whether all three are set now.
  bool PopulateRequiredWithDefaults();

 private:
  std::string package_name_;
  std::string api_key_;
  std::string app_id_;
  std::string client_id_;
  std::string database_url_;
  std::string tracking_id_;
  std::string messaging_sender_id_;
  std::string storage_bucket_;
  std::string project_id_;
};

}  // namespace firebase

#endif  // FIREBASE_APP_APP_OPTIONS_H_
