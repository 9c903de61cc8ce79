#ifndef FIREBASE_APP_APP_OPTIONS_FIELDS_FOR_TEST_H_
#define FIREBASE_APP_APP_OPTIONS_FIELDS_FOR_TEST_H_

#include <string>
#include <vector>

#include "firebase_app/app_options.h"

namespace firebase {

// For tests: the nine fields of a record in declaration order, so that whole
// records compare (and print) at once.
struct OptionFields {
  std::string package_name;
  std::string api_key;
  std::string app_id;
  std::string client_id;
  std::string database_url;
  std::string tracking_id;
  std::string messaging_sender_id;
  std::string storage_bucket;
  std::string project_id;

  std::vector<std::string> AsList() const {
    return {package_name,        api_key,        app_id,
            client_id,           database_url,   tracking_id,
            messaging_sender_id, storage_bucket, project_id};
  }
};

inline std::vector<std::string> FieldsOf(const AppOptions& options) {
  return {options.package_name(),
          options.api_key(),
          options.app_id(),
          options.client_id(),
          options.database_url(),
          options.tracking_id(),
          options.messaging_sender_id(),
          options.storage_bucket(),
          options.project_id()};
}

}  // namespace firebase

#endif  // FIREBASE_APP_APP_OPTIONS_FIELDS_FOR_TEST_H_
