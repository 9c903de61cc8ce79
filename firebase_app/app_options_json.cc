// Loading AppOptions from a configuration document.

#include <cstdint>
#include <memory>

#include "firebase_app/app_options.h"
#include "firebase_app/google_services_generated.h"
#include "firebase_app/google_services_schema.h"
#include "firebase_app/log.h"
#include "flatbuffers/idl.h"

namespace firebase {
namespace {

// A FlatBuffers buffer holds at least the root offset and a table with its
// vtable offset; anything shorter cannot be a document.
constexpr size_t kMinBufferSize = 12;

// The first client, in document order, that names an Android package.
const fbs::Client* SelectClient(const fbs::GoogleServices& root) {
  // An absent list reads as null, not as an empty vector, so it must be tested before the loop
  // dereferences it.
  if (root.client() == nullptr) return nullptr;
  for (const fbs::Client* client : *root.client()) {
    const fbs::ClientInfo* info = client->client_info();
    // CopyClient dereferences these pointers without testing them, so a client that fails this
    // test must not be returned.
    if (info != nullptr && info->android_client_info() != nullptr &&
        info->android_client_info()->package_name() != nullptr) {
      return client;
    }
  }
  return nullptr;
}

// Sets only the members the document has; an absent one reads as null and leaves the record's
// earlier value in place.
void CopyProjectInfo(const fbs::ProjectInfo& project, AppOptions* options) {
  if (project.firebase_url()) {
    options->set_database_url(project.firebase_url()->c_str());
  }
  if (project.project_number()) {
    options->set_messaging_sender_id(project.project_number()->c_str());
  }
  if (project.storage_bucket()) {
    options->set_storage_bucket(project.storage_bucket()->c_str());
  }
  if (project.project_id()) {
    options->set_project_id(project.project_id()->c_str());
  }
}

// Takes only a client that SelectClient returned, since the package name is read without null
// tests. The record's client ID is not touched.
void CopyClient(const fbs::Client& client, AppOptions* options) {
  const fbs::ClientInfo* info = client.client_info();
  options->set_package_name(
      info->android_client_info()->package_name()->c_str());
  if (client.api_key() != nullptr) {
    // The first entry with a key wins: for [{}, {current_key: a}, {current_key: b}] the record
    // gets a.
    for (const fbs::ApiKey* key : *client.api_key()) {
      if (key->current_key() != nullptr) {
        options->set_api_key(key->current_key()->c_str());
        break;
      }
    }
  }
  if (info->mobilesdk_app_id()) {
    options->set_app_id(info->mobilesdk_app_id()->c_str());
  }
  const fbs::Services* services = client.services();
  if (services != nullptr && services->analytics_service() != nullptr &&
      services->analytics_service()->analytics_property() != nullptr) {
    const flatbuffers::String* tracking_id =
        services->analytics_service()->analytics_property()->tracking_id();
    if (tracking_id != nullptr) options->set_tracking_id(tracking_id->c_str());
  }
}

// Tests the record rather than the document, so a value the caller set before the load suppresses
// the warning even when the document lacks it.
void WarnAboutMissingFields(const AppOptions& options) {
  struct Field {
    const char* value;
    const char* label;
  };
  const Field fields[] = {
      {options.database_url(), "Database URL"},
      {options.storage_bucket(), "Storage bucket"},
      {options.project_id(), "Project ID"},
      {options.api_key(), "API key"},
      {options.app_id(), "App ID"},
  };
  for (const Field& field : fields) {
    if (field.value[0] == '\0') {
      LogWarning("%s not set in the Firebase config.", field.label);
    }
  }
}

}  // namespace

// Returns the caller's record, or for a null one a new record that the caller must delete. A
// failure returns null, yet fields copied before it stay in a caller's record.
AppOptions* AppOptions::LoadFromJsonConfig(const char* config,
                                           AppOptions* options) {
  flatbuffers::IDLOptions idl_options;
  idl_options.skip_unexpected_fields_in_json = true;
  flatbuffers::Parser parser(idl_options);
  if (!parser.Parse(kGoogleServicesSchema)) {
    LogError("parse_schema_ok");
    LogAssert("Failed to load Firebase resource schema: %s.",
              parser.error_.c_str());
    return nullptr;
  }
  // ParseJson, unlike Parse, accepts only a JSON document: the text cannot
  // extend the schema or include files.
  if (!parser.ParseJson(config)) {
    LogError(
        "Failed to parse Firebase config: %s. Check the config string passed "
        "to App::CreateFromJsonConfig()",
        parser.error_.c_str());
    return nullptr;
  }

  // The buffer belongs to the parser's builder, so the parser must outlive every read through the
  // root below.
  const uint8_t* buffer = parser.builder_.GetBufferPointer();
  size_t size = parser.builder_.GetSize();
  flatbuffers::Verifier verifier(buffer, size);
  // GetGoogleServices and the accessors follow offsets without checking them, so the verifier has
  // to run before either.
  if (size < kMinBufferSize || !fbs::VerifyGoogleServicesBuffer(verifier)) {
    LogError(
        "Failed to parse Firebase config: integrity check failed. Check the "
        "config string passed to App::CreateFromJsonConfig()");
    return nullptr;
  }

  // Owns a record made here until success releases it, so the failure return below destroys it;
  // with a caller's record it stays empty.
  std::unique_ptr<AppOptions> created;
  if (options == nullptr) {
    created.reset(new AppOptions());
    options = created.get();
  }
  const fbs::GoogleServices* root = fbs::GetGoogleServices(buffer);
  bool failed = false;
  // Failures are only noted here, so that the warnings about unset fields are still logged before
  // the null return.
  if (root->project_info() == nullptr) {
    LogError("'project_info' not found in Firebase config.");
    failed = true;
  } else {
    CopyProjectInfo(*root->project_info(), options);
    const fbs::Client* client = SelectClient(*root);
    if (client == nullptr) {
      LogError(
          "'client' data (oauth client ID, API key etc.) not found in Firebase "
          "config.");
      failed = true;
    } else {
      CopyClient(*client, options);
    }
  }
  WarnAboutMissingFields(*options);
  if (failed) return nullptr;
  created.release();
  return options;
}

}  // namespace firebase
