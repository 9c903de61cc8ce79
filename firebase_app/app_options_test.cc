/*
 * Checks that an AppOptions record copies completely, loads from a file or from the default
 * directory, and fills its own missing required fields. The default directory is state shared by
 * the whole process, so the fixture points it at a temporary directory before each of its tests
 * and resets it to empty afterwards; the path test, which has no fixture, does so itself. File
 * tests typically write into that directory, call a loader, then compare the record, the captured
 * log or both.
 */
#include "firebase_app/app_options.h"

#include <memory>
#include <string>
#include <vector>

#include "firebase_app/app_options_fields_for_test.h"
#include "firebase_app/log_capture_for_test.h"
#include "firebase_app/temp_dir_for_test.h"
#include "firebase_app/testdata/fixtures.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

using Entry = ScopedLogCapture::Entry;

constexpr char kDesktopFile[] = "google-services-desktop.json";
constexpr char kAndroidFile[] = "google-services.json";

// A complete document; its fields are those of kLoadedFields.
constexpr char kValidConfig[] = R"({
  "project_info": {
    "project_number": "12345",
    "firebase_url": "https://file.db.example.com",
    "project_id": "file-project",
    "storage_bucket": "file.storage.example.com"
  },
  "client": [{
    "client_info": {
      "mobilesdk_app_id": "file-app-id",
      "android_client_info": {"package_name": "com.example.file"}
    },
    "api_key": [{"current_key": "file-api-key"}],
    "services": {"analytics_service": {
      "analytics_property": {"tracking_id": "test-tracking-file"}}}
  }]
})";

const OptionFields kLoadedFields = {"com.example.file",
                                    "file-api-key",
                                    "file-app-id",
                                    "",
                                    "https://file.db.example.com",
                                    "test-tracking-file",
                                    "12345",
                                    "file.storage.example.com",
                                    "file-project"};

// The error LoadDefault logs once neither file could be loaded; list holds the tried paths, joined
// by a comma and a space.
std::string Unable(const std::string& list) {
  return "Unable to load Firebase app options ([" + list +
         "] are missing or malformed)";
}

// Runs with the default config directory set to a fresh temporary directory
// and restores the empty default afterwards.
class AppOptionsFileTest : public testing::Test {
 protected:
  void SetUp() override {
    AppOptions::SetDefaultConfigPath(ConfigDir().c_str());
  }
  void TearDown() override { AppOptions::SetDefaultConfigPath(""); }

  // Ends in a separator so that the path is used unchanged; without one a backslash would be
  // appended and the expected paths would no longer match.
  std::string ConfigDir() const { return dir_.path().u8string() + "/"; }

  ScopedTempDir dir_;
  // Lives for the whole test, so entries pile up across the cases of a loop unless Clear is
  // called.
  ScopedLogCapture capture_;
};

TEST(AppOptionsTest, CopyAndAssignmentKeepAllNineFields) {
  AppOptions options;
  EXPECT_EQ(FieldsOf(options), std::vector<std::string>(9));
  options.set_package_name("p");
  options.set_api_key("k");
  options.set_app_id("a");
  options.set_client_id("c");
  options.set_database_url("d");
  options.set_tracking_id("t");
  options.set_messaging_sender_id("m");
  options.set_storage_bucket("s");
  options.set_project_id("j");
  // Each value is different, so two fields swapped in a copy would show.
  const std::vector<std::string> expected = {"p", "k", "a", "c", "d",
                                             "t", "m", "s", "j"};
  EXPECT_EQ(FieldsOf(options), expected);

  AppOptions copy(options);
  EXPECT_EQ(FieldsOf(copy), expected);
  AppOptions assigned;
  assigned = options;
  EXPECT_EQ(FieldsOf(assigned), expected);
  AppOptions& self = assigned;
  assigned = self;
  EXPECT_EQ(FieldsOf(assigned), expected);
}

TEST_F(AppOptionsFileTest, LoadFromFileReadsUpTo512000Bytes) {
  struct Case {
    size_t size;
    bool loads;
  };
  for (Case c : {Case{512000, true}, Case{512001, false}}) {
    SCOPED_TRACE(c.size);
    std::string text = kValidConfig;
    // Spaces after the closing brace are legal JSON, so only the size changes. The text must not
    // be longer than c.size, or the unsigned subtraction would wrap.
    text.append(c.size - text.size(), ' ');
    dir_.WriteFile("sized.json", text);
    capture_.Clear();

    AppOptions options;
    EXPECT_EQ(
        AppOptions::LoadFromFile(dir_.Utf8("sized.json").c_str(), &options),
        c.loads);
    EXPECT_EQ(FieldsOf(options),
              c.loads ? kLoadedFields.AsList() : std::vector<std::string>(9));
    // Too large is refused silently, like a missing file.
    EXPECT_EQ(capture_.entries(), std::vector<Entry>());
  }
}

TEST_F(AppOptionsFileTest, LoadFromFileFailsSilentlyForMissingFile) {
  AppOptions options;
  EXPECT_FALSE(
      AppOptions::LoadFromFile(dir_.Utf8("absent.json").c_str(), &options));
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());
}

// Line ends are read as they are (a translating read would come up short of
// the file size and fail), and the UTF-8 path reaches the file system intact.
TEST_F(AppOptionsFileTest, LoadFromFileReadsBytesAtANonAsciiPath) {
  std::string text = kValidConfig;
  // Steps over both characters written: the first line feed, at index 1, becomes a carriage return
  // at 1 and a line feed at 2, and the search goes on at 3. A step of one would find the same line
  // feed again, without end.
  for (size_t pos = 0; (pos = text.find('\n', pos)) != std::string::npos;
       pos += 2) {
    text.replace(pos, 1, "\r\n");
  }
  dir_.WriteFile("konfigurace-\xC5\xBE.json", text);
  AppOptions options;
  EXPECT_TRUE(AppOptions::LoadFromFile(
      (ConfigDir() + "konfigurace-\xC5\xBE.json").c_str(), &options));
  EXPECT_EQ(FieldsOf(options), kLoadedFields.AsList());
}

TEST_F(AppOptionsFileTest, LoadDefaultPrefersTheDesktopFile) {
  dir_.WriteFile(kDesktopFile, kValidConfig);
  // Both files are valid but hold different values, so the record shows which was read.
  dir_.WriteFile(kAndroidFile, testdata::kConfigMinimal);
  AppOptions options;
  EXPECT_EQ(AppOptions::LoadDefault(&options), &options);
  EXPECT_EQ(FieldsOf(options), kLoadedFields.AsList());
}

TEST_F(AppOptionsFileTest, LoadDefaultFallsBackAfterAMalformedDesktopFile) {
  // Cut off after a key, so parsing fails and logs an error before the second file is tried.
  dir_.WriteFile(kDesktopFile, "{ \"project_info\": ");
  dir_.WriteFile(kAndroidFile, kValidConfig);
  std::unique_ptr<AppOptions> options(AppOptions::LoadDefault(nullptr));
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(FieldsOf(*options), kLoadedFields.AsList());
  // The single entry is the desktop file's parse error; the Unable message stays out because the
  // second file loaded.
  ASSERT_EQ(capture_.entries().size(), 1u);
  EXPECT_EQ(capture_.entries()[0].level, kLogLevelError);
  // Calling rfind with position 0 tests for a prefix; the parser's own text after it is left open.
  EXPECT_EQ(capture_.entries()[0].message.rfind(
                "Failed to parse Firebase config: ", 0),
            0u);
}

TEST_F(AppOptionsFileTest, LoadDefaultWithoutFilesNamesBothPaths) {
  AppOptions options;
  EXPECT_EQ(AppOptions::LoadDefault(&options), nullptr);
  // Nothing is allocated for a null record either (checked by LeakSanitizer).
  EXPECT_EQ(AppOptions::LoadDefault(nullptr), nullptr);
  const std::string list =
      ConfigDir() + kDesktopFile + ", " + ConfigDir() + kAndroidFile;
  const std::vector<Entry> expected = {{kLogLevelError, Unable(list)},
                                       {kLogLevelError, Unable(list)}};
  EXPECT_EQ(capture_.entries(), expected);
}

TEST(AppOptionsConfigPathTest,
     DirectoryGetsASeparatorAppendedUnlessItEndsInOne) {
  struct Case {
    const char* path;
    const char* prefix;
  };
  // None of these directories exists beside the test, so the error lists the
  // two paths that were tried.
  const Case cases[] = {
      {"", ""},
      {"no-such-dir", "no-such-dir\\"},
      {"no-such-dir/", "no-such-dir/"},
      {"no-such-dir\\", "no-such-dir\\"},
  };
  // An empty path stays empty, which makes the names relative to the working directory. The bare
  // no-such-dir gets a backslash, while a slash or backslash already at the end is kept as it is.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ScopedLogCapture capture;
    AppOptions::SetDefaultConfigPath(c.path);
    EXPECT_EQ(AppOptions::LoadDefault(nullptr), nullptr);
    // Reset before the next case or test, as there is no fixture here to restore the default.
    AppOptions::SetDefaultConfigPath("");
    const std::string prefix = c.prefix;
    const std::vector<Entry> expected = {
        {kLogLevelError,
         Unable(prefix + kDesktopFile + ", " + prefix + kAndroidFile)}};
    EXPECT_EQ(capture.entries(), expected);
  }
}

TEST_F(AppOptionsFileTest, PopulateTouchesNoFileWhenRequiredFieldsAreSet) {
  // The directory has no configuration file: any attempt to read one would
  // log that both are missing.
  AppOptions options;
  options.set_app_id("own-app-id");
  options.set_api_key("own-api-key");
  options.set_project_id("own-project");
  EXPECT_TRUE(options.PopulateRequiredWithDefaults());
  const OptionFields expected = {
      "", "own-api-key", "own-app-id", "", "", "", "", "", "own-project"};
  EXPECT_EQ(FieldsOf(options), expected.AsList());
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());
}

TEST_F(AppOptionsFileTest, PopulateTakesOnlyMissingRequiredFields) {
  // One file serves all cases; its package name, database URL, tracking ID, sender ID and storage
  // bucket must not reach the record, even though a load takes place.
  dir_.WriteFile(kDesktopFile, kValidConfig);
  struct Case {
    const char* app_id;
    const char* api_key;
    const char* project_id;
    OptionFields expected;
  };
  // An empty string stands for a missing field. In the first row only the API key comes from the
  // file, although the file also has an app ID and a project ID.
  const Case cases[] = {
      {"own-app-id",
       "",
       "own-project",
       {"", "file-api-key", "own-app-id", "", "", "", "", "", "own-project"}},
      {"",
       "own-api-key",
       "",
       {"", "own-api-key", "file-app-id", "", "", "", "", "", "file-project"}},
      {"",
       "",
       "",
       {"", "file-api-key", "file-app-id", "", "", "", "", "", "file-project"}},
  };
  for (const Case& c : cases) {
    AppOptions options;
    options.set_app_id(c.app_id);
    options.set_api_key(c.api_key);
    options.set_project_id(c.project_id);
    EXPECT_TRUE(options.PopulateRequiredWithDefaults());
    EXPECT_EQ(FieldsOf(options), c.expected.AsList());
  }
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());
}

TEST_F(AppOptionsFileTest, PopulateFailsWhenTheFileLacksAMissingField) {
  // A document without an API key.
  dir_.WriteFile(kDesktopFile, R"({"project_info": {"project_id": "p"},
      "client": [{"client_info": {"mobilesdk_app_id": "a",
                  "android_client_info": {"package_name": "x"}}}]})");
  AppOptions options;
  options.set_app_id("own-app-id");
  options.set_project_id("own-project");
  // The file itself loads, since the loader only warns about an absent API key; the failure comes
  // from the check of the required fields afterwards.
  EXPECT_FALSE(options.PopulateRequiredWithDefaults());
  EXPECT_STREQ(options.api_key(), "");
  // Calling back() needs a non-empty list. Warnings about the document's unset fields come before
  // this error, so only the last entry is compared.
  ASSERT_FALSE(capture_.entries().empty());
  EXPECT_EQ(capture_.entries().back(),
            (Entry{kLogLevelError,
                   "App ID, API key, and Project ID must be specified in App "
                   "options."}));
}

TEST_F(AppOptionsFileTest, PopulateWithoutFilesLogsTheThreeErrors) {
  AppOptions options;
  options.set_app_id("own-app-id");
  EXPECT_FALSE(options.PopulateRequiredWithDefaults());
  const std::string list =
      ConfigDir() + kDesktopFile + ", " + ConfigDir() + kAndroidFile;
  // In order: LoadDefault can load neither file, the fill-in reports that, and the check of the
  // required fields still runs and fails.
  const std::vector<Entry> expected = {
      {kLogLevelError, Unable(list)},
      {kLogLevelError,
       "Failed to load default options when attempting to populate missing "
       "fields"},
      {kLogLevelError,
       "App ID, API key, and Project ID must be specified in App options."},
  };
  EXPECT_EQ(capture_.entries(), expected);
  EXPECT_STREQ(options.app_id(), "own-app-id");
}

}  // namespace
}  // namespace firebase
