/*
 * Checks AppOptions::LoadFromJsonConfig by the record it fills and the log entries it causes.
 * Tables of documents go through the loader, and all nine fields are compared at once through
 * FieldsOf and OptionFields::AsList. A ScopedLogCapture opened before each load collects the
 * messages; where they are compared, both text and order count. The last two tests start from a
 * record that already has values, to show what a load overwrites and what a failed one leaves
 * behind.
 */
#include <memory>
#include <string>
#include <vector>

#include "firebase_app/app_options.h"
#include "firebase_app/app_options_fields_for_test.h"
#include "firebase_app/google_services_schema.h"
#include "firebase_app/log_capture_for_test.h"
#include "firebase_app/testdata/fixtures.h"
#include "flatbuffers/idl.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

using Entry = ScopedLogCapture::Entry;

// Builds the warning that WarnAboutMissingFields logs for one field; the label must match its
// table letter for letter.
Entry NotSet(const char* label) {
  return {kLogLevelWarning,
          std::string(label) + " not set in the Firebase config."};
}

const Entry kNoProjectInfo = {kLogLevelError,
                              "'project_info' not found in Firebase config."};
const Entry kNoClient = {
    kLogLevelError,
    "'client' data (oauth client ID, API key etc.) not found in Firebase "
    "config."};

TEST(LoadFromJsonConfigTest, LoadsDocuments) {
  struct Case {
    const char* name;
    const char* config;
    OptionFields expected;
    std::vector<Entry> messages;
  };
  // The fourth value, the client ID, is empty throughout because the loader never sets it.
  // Warnings are listed in the order of the loader's own table: database URL, storage bucket,
  // project ID, API key, app ID.
  const Case cases[] = {
      {"full project",
       testdata::kConfigFullProject,
       {"com.example.corvane", "test-api-key-1",
        "1:700800900100:android:full000000000001", "",
        "https://test-project-1.db.example.com", "test-tracking-id-1",
        "700800900100", "test-project-1.storage.example.com", "test-project-1"},
       {}},
      // The first client has no android_client_info: all client values come
      // from the second.
      {"two clients",
       testdata::kConfigTwoClients,
       {"com.example.second", "second-client-key",
        "1:200300400500:android:second000000000", "",
        "https://two-clients.db.example.com", "test-tracking-second",
        "200300400500", "two-clients.storage.example.com", "two-clients"},
       {}},
      // The first api_key entry has no current_key.
      {"api keys",
       testdata::kConfigApiKeys,
       {"com.example.keys", "second-entry-key",
        "1:300400500600:android:keys0000000000", "",
        "https://api-keys.db.example.com", "", "300400500600",
        "api-keys.storage.example.com", "api-keys"},
       {}},
      {"extra members",
       testdata::kConfigExtraMembers,
       {"com.example.extra", "extra-key",
        "1:400500600700:android:extra000000000", "",
        "https://extra-members.db.example.com", "", "400500600700",
        "extra-members.storage.example.com", "extra-members"},
       {}},
      // No services: an empty tracking ID, about which nothing is said.
      {"no services",
       testdata::kConfigNoServices,
       {"com.example.noservices", "no-services-key",
        "1:600700800900:android:noservices0000", "",
        "https://no-services.db.example.com", "", "600700800900", "",
        "no-services"},
       {NotSet("Storage bucket")}},
      {"minimal",
       testdata::kConfigMinimal,
       {"com.example.minimal", "minimal-api-key",
        "1:100200300400:android:aaaaaaaaaaaaaaaa", "", "", "", "100200300400",
        "", "minimal-project"},
       {NotSet("Database URL"), NotSet("Storage bucket")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Each block has its own capture, so the entries compared here come from this load alone.
      ScopedLogCapture capture;
      AppOptions options;
      EXPECT_EQ(AppOptions::LoadFromJsonConfig(c.config, &options), &options);
      EXPECT_EQ(FieldsOf(options), c.expected.AsList());
      EXPECT_EQ(capture.entries(), c.messages);
    }
    {
      ScopedLogCapture capture;
      // Without a second argument the loader allocates the record, and the unique_ptr takes over
      // deleting it.
      std::unique_ptr<AppOptions> created(
          AppOptions::LoadFromJsonConfig(c.config));
      ASSERT_NE(created, nullptr);
      EXPECT_EQ(FieldsOf(*created), c.expected.AsList());
    }
  }
}

// A null record must be destroyed again on every failure; LeakSanitizer
// checks that in the host sanitizer tree.
TEST(LoadFromJsonConfigTest, RejectsDocumentsWithoutProjectOrClient) {
  struct Case {
    const char* name;
    const char* config;
    std::vector<Entry> messages;
  };
  // Without project_info the clients are not looked at either, so all five warnings follow the
  // error. In the last two cases the three project values are copied first, which leaves two
  // warnings. In the last document the first client has an android_client_info without a package
  // name and the second has no client_info, so neither k nor k2 is copied.
  const Case cases[] = {
      {"no project_info",
       testdata::kConfigNoProjectInfo,
       {kNoProjectInfo, NotSet("Database URL"), NotSet("Storage bucket"),
        NotSet("Project ID"), NotSet("API key"), NotSet("App ID")}},
      {"empty document",
       "{}",
       {kNoProjectInfo, NotSet("Database URL"), NotSet("Storage bucket"),
        NotSet("Project ID"), NotSet("API key"), NotSet("App ID")}},
      {"no client list",
       R"({"project_info": {"project_id": "p", "firebase_url": "u",
                            "storage_bucket": "b"}})",
       {kNoClient, NotSet("API key"), NotSet("App ID")}},
      {"no client with a package name",
       R"({"project_info": {"project_id": "p", "firebase_url": "u",
                            "storage_bucket": "b"},
           "client": [{"client_info": {"mobilesdk_app_id": "a",
                                       "android_client_info": {}},
                       "api_key": [{"current_key": "k"}]},
                      {"api_key": [{"current_key": "k2"}]}]})",
       {kNoClient, NotSet("API key"), NotSet("App ID")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture capture;
    EXPECT_EQ(AppOptions::LoadFromJsonConfig(c.config, nullptr), nullptr);
    EXPECT_EQ(capture.entries(), c.messages);
  }
}

TEST(LoadFromJsonConfigTest, ReportsTheParserErrorForTextThatDoesNotParse) {
  // Wrong shapes count as parse errors too: a string where a table belongs, a table where a list
  // belongs, and text after the closing brace.
  const char* const configs[] = {
      "this is not JSON",
      "",
      R"({"project_info": "not a table"})",
      R"({"client": [{"api_key": {"current_key": "not a list"}}]})",
      R"({"project_info": {"project_id": "p"}} trailing)",
      // A configuration is a JSON document only; it cannot extend the schema.
      "table Extra {} {}",
  };
  for (const char* config : configs) {
    SCOPED_TRACE(config);
    // The message carries the parser's own error text for the same input.
    flatbuffers::IDLOptions idl_options;
    // Must match the options the loader uses, or the two parsers could report different errors for
    // one text.
    idl_options.skip_unexpected_fields_in_json = true;
    flatbuffers::Parser parser(idl_options);
    ASSERT_TRUE(parser.Parse(kGoogleServicesSchema));
    // Has to fail here first, otherwise error_ would hold no text to build the expected message
    // from.
    ASSERT_FALSE(parser.ParseJson(config));
    ASSERT_FALSE(parser.error_.empty());

    ScopedLogCapture capture;
    EXPECT_EQ(AppOptions::LoadFromJsonConfig(config, nullptr), nullptr);
    // One entry only: a parse failure returns before the record is examined, so no warnings about
    // unset fields follow.
    const std::vector<Entry> expected = {
        {kLogLevelError, "Failed to parse Firebase config: " + parser.error_ +
                             ". Check the config string passed to "
                             "App::CreateFromJsonConfig()"}};
    EXPECT_EQ(capture.entries(), expected);
  }
}

TEST(LoadFromJsonConfigTest, OnlyPresentMembersOverwriteTheCallersRecord) {
  AppOptions options;
  options.set_client_id("own-client");
  options.set_database_url("own-url");
  options.set_tracking_id("own-tracking");
  options.set_storage_bucket("own-bucket");
  options.set_api_key("own-key");
  ScopedLogCapture capture;
  EXPECT_EQ(AppOptions::LoadFromJsonConfig(testdata::kConfigMinimal, &options),
            &options);
  // Five values come from the document, among them the API key, which replaces own-key. The client
  // ID, database URL, tracking ID and storage bucket keep what was set above.
  const OptionFields expected = {"com.example.minimal",
                                 "minimal-api-key",
                                 "1:100200300400:android:aaaaaaaaaaaaaaaa",
                                 "own-client",
                                 "own-url",
                                 "own-tracking",
                                 "100200300400",
                                 "own-bucket",
                                 "minimal-project"};
  EXPECT_EQ(FieldsOf(options), expected.AsList());
  // The same document causes two warnings when loaded into an empty record; here own-url and
  // own-bucket fill those fields.
  EXPECT_EQ(capture.entries(), std::vector<Entry>());
}

TEST(LoadFromJsonConfigTest, FailedLoadKeepsTheCallersRecordAndCopiedFields) {
  AppOptions options;
  options.set_api_key("own-key");
  ScopedLogCapture capture;
  // An empty client list gives the same error as a missing one, since the search loop finds
  // nothing to return. By then project_info has been copied, and that is not undone.
  EXPECT_EQ(AppOptions::LoadFromJsonConfig(
                R"({"project_info": {"project_id": "p", "project_number": "7"},
                    "client": []})",
                &options),
            nullptr);
  const OptionFields expected = {"", "own-key", "", "", "", "", "7", "", "p"};
  EXPECT_EQ(FieldsOf(options), expected.AsList());
  // No warning for the project ID, which p has just filled, or for the API key, which own-key
  // still fills.
  const std::vector<Entry> messages = {kNoClient, NotSet("Database URL"),
                                       NotSet("Storage bucket"),
                                       NotSet("App ID")};
  EXPECT_EQ(capture.entries(), messages);
}

}  // namespace
}  // namespace firebase
