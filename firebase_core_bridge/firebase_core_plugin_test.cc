#include "firebase_core_bridge/firebase_core_plugin.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "firebase_app/app.h"
#include "firebase_app/app_options.h"
#include "firebase_app/log_capture_for_test.h"
#include "firebase_app/support/test_local_folder.h"
#include "firebase_core_bridge/firebase_core_plugin_c_api.h"
#include "firebase_core_bridge/firebase_plugin_registry.h"
#include "firebase_core_bridge/host_api_codec.h"
#include "firebase_core_bridge/host_api_for_test.h"
#include "flutter/registrar_manager.h"
#include "gtest/gtest.h"
#include "standins/engine/test_control.h"

namespace firebase_core_windows {
namespace {

using corvane_test::AppReplies;
using corvane_test::AppSend;
using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::EncodableValueList;
using flutter::EncodableValueMap;

using Bytes = std::vector<uint8_t>;

using bridge_test::Hex;
using bridge_test::kDelete;
using bridge_test::kInitializeApp;
using bridge_test::kInitializeCore;
using bridge_test::kOptionsFromResource;
using bridge_test::kSetDataCollection;
using bridge_test::kSetResourceManagement;

// Sorts before "a" in byte order, so a plain sort by name would list this app first rather than
// last.
constexpr char kDefaultAppName[] = "__FIRAPP_DEFAULT";

// Uses the codec of the channels themselves, so the bytes can be compared with a reply directly.
// The result is dereferenced unchecked: pass only values this codec can encode.
Bytes Encode(const EncodableValue& value) {
  return *HostApiCodec().Encode(value);
}

// Expects bytes that hold one complete encoded value, since the result is dereferenced without a
// check.
EncodableValue Decode(const Bytes& bytes) {
  return *HostApiCodec().Decode(bytes.data(), bytes.size());
}

// Fills the four required fields and leaves the optional ones unset. Only the API key varies, so
// it tells apart the options of several apps.
CoreFirebaseOptions Options(const std::string& api_key) {
  return CoreFirebaseOptions(api_key, "1:123:test:app", "123",
                             "test-project-1");
}

// The order is the one the request handler reads: the app name is argument 0, the options are
// argument 1.
Bytes InitializeAppRequest(const std::string& name,
                           const CoreFirebaseOptions& options) {
  return Encode(EncodableValue(EncodableValueList{
      EncodableValue(name), EncodableValue(CustomValue(options))}));
}

// The reply [description] of InitializeApp, for |name| and |options| as the
// plugin reports them back.
Bytes Described(const std::string& name, const CoreFirebaseOptions& options,
                const EncodableValueMap& plugin_values = {}) {
  return Encode(EncodableValue(EncodableValueList{EncodableValue(
      CustomValue(CoreInitializeResponse(name, options, plugin_values)))}));
}

// The descriptions in an InitializeCore reply.
std::vector<CoreInitializeResponse> Descriptions(const Bytes& reply) {
  std::vector<CoreInitializeResponse> descriptions;
  const EncodableValue value = Decode(reply);
  // Refers into the decoded value, which therefore has to stay a named local until the loop is
  // done.
  const EncodableValueList& outer = value.Get<EncodableValueList>();
  // A successful reply wraps its result in a list of one element, whereas an error reply has
  // three: code, message and details.
  EXPECT_EQ(outer.size(), 1u);
  for (const EncodableValue& element : outer.at(0).Get<EncodableValueList>()) {
    descriptions.push_back(
        element.Get<CustomValue>().Get<CoreInitializeResponse>());
  }
  return descriptions;
}

// Keeps the order of the descriptions, so that tests can check the listing order as well as the
// names.
std::vector<std::string> Names(
    const std::vector<CoreInitializeResponse>& descriptions) {
  std::vector<std::string> names;
  for (const CoreInitializeResponse& description : descriptions) {
    names.push_back(description.name());
  }
  return names;
}

// Counts what the core asks of it.
class CountingPlugin final : public FlutterFirebasePlugin {
 public:
  // The id comes back among the plugin's values and so shows which of several plugins was asked.
  explicit CountingPlugin(std::string id) : id_(std::move(id)) {}

  void ReservedForPlugins() override {}
  EncodableValueMap PluginValuesForApp(const firebase::App& app) override {
    return EncodableValueMap{
        {EncodableValue("app"), EncodableValue(std::string(app.name()))},
        {EncodableValue("id"), EncodableValue(id_)},
    };
  }
  void OnCoreReinitialized() override { ++reinitialized; }

  // Stays 0 through the first InitializeCore a bridge plugin serves and grows by one with each
  // later one.
  int reinitialized = 0;

 private:
  std::string id_;
};

// Runs `on_values` and `on_reinitialized` when the core asks it, answering no
// values.
class ScriptedPlugin : public FlutterFirebasePlugin {
 public:
  void ReservedForPlugins() override {}
  EncodableValueMap PluginValuesForApp(const firebase::App& app) override {
    // An unset function is skipped, because calling an empty std::function throws, and the bridge
    // would answer that as a failure of the plugin.
    if (on_values) on_values();
    return EncodableValueMap();
  }
  void OnCoreReinitialized() override {
    if (on_reinitialized) on_reinitialized();
  }

  // Either function may be left empty. Either may also throw: nothing here catches it, so the
  // exception goes on to the bridge.
  std::function<void()> on_values;
  std::function<void()> on_reinitialized;
};

// The bridge registered through its exported entry point with a registrar
// of a live stand-in engine; the test plays the Dart side. Every test starts
// and ends with no app, no registered Firebase plugin and no configuration
// file to fall back on.
class FirebaseCorePluginTest : public testing::Test {
 protected:
  void SetUp() override {
    DeleteAllApps();
    FirebasePluginRegistry().clear();
    // WriteConfigFile writes to this same folder, so both must build the path from the same two
    // parts.
    firebase::AppOptions::SetDefaultConfigPath(
        (local_folder_.folder() + "/" + local_folder_.unique_name() + "/")
            .c_str());
    engine_ = CorvaneTestCreateBareEngine();
    registrar_ = FlutterDesktopEngineGetPluginRegistrar(
        engine_, "FirebaseCorePluginCApi");
    // Comes last because it installs the channel handlers on the messenger behind the registrar,
    // which the engine has to provide first.
    FirebaseCorePluginCApiRegisterWithRegistrar(registrar_);
  }

  void TearDown() override {
    // The engine reports the registrar's destruction: the plugin goes.
    FlutterDesktopEngineDestroy(engine_);
    // Follows the engine's destruction, so the bridge plugin is gone before the apps it describes
    // are.
    DeleteAllApps();
    FirebasePluginRegistry().clear();
    // The path is process-wide while the folder belongs to this fixture object, so the path must
    // not outlast it.
    firebase::AppOptions::SetDefaultConfigPath("");
  }

  // As a fresh test: no app, no plugin, a new bridge plugin.
  void SetUpAgain() {
    // Has to run before SetUp, which overwrites the engine and registrar handles. The local folder
    // object is kept, so a configuration file written earlier would still be there.
    TearDown();
    SetUp();
  }

  static void DeleteAllApps() {
    // Any App pointer a test fetched before this dangles afterwards; fetch it again with
    // GetInstance.
    for (firebase::App* app : firebase::App::GetApps()) delete app;
  }

  // The one reply to |request| on |channel|.
  Bytes Reply(const std::string& channel, const Bytes& request) {
    AppReplies replies;
    EXPECT_TRUE(AppSend(engine_, channel, request, &replies)) << channel;
    // Runs what the engine has queued before the replies are counted, so that a reply or a surplus
    // one still waiting there is not missed.
    CorvaneTestRunPendingTasks();
    EXPECT_EQ(replies.replies.size(), 1u) << channel;
    // EXPECT does not stop the function, so a missing reply has to be handled here instead of
    // indexing an empty list.
    return replies.replies.empty() ? Bytes() : replies.replies[0];
  }

  Bytes InitializeApp(const std::string& name,
                      const CoreFirebaseOptions& options) {
    return Reply(kInitializeApp, InitializeAppRequest(name, options));
  }

  // The byte 00 is an encoded null: the operation takes no arguments and its handler does not look
  // at the request.
  Bytes InitializeCore() { return Reply(kInitializeCore, Hex("00")); }

  // Writes the default configuration file that apps are completed from.
  void WriteConfigFile(const std::string& json) {
    // The folder names are read as UTF-8 rather than in the platform's narrow encoding, which on
    // Windows may differ.
    const std::filesystem::path folder =
        std::filesystem::u8path(local_folder_.folder()) /
        std::filesystem::u8path(local_folder_.unique_name());
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Ends only this helper when it fails; the calling test goes on without a file.
    ASSERT_FALSE(error) << error.message();
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next request looks for it.
    std::ofstream(folder / "google-services-desktop.json") << json;
  }

  firebase::TestLocalFolder local_folder_;
  FlutterDesktopEngineRef engine_ = nullptr;
  // Obtained from the engine and valid only as long as that is; never released separately.
  FlutterDesktopPluginRegistrarRef registrar_ = nullptr;
};

TEST_F(FirebaseCorePluginTest, InitializeCoreWithoutAppsIsAnEmptyList) {
  // In the standard codec 0C opens a list and the next byte is its length: a list of one element,
  // which is itself a list of none.
  EXPECT_EQ(InitializeCore(), Hex("0C 01 0C 00"));
}

TEST_F(FirebaseCorePluginTest, InitializeAppCreatesAndDescribesTheApp) {
  EXPECT_EQ(InitializeApp("test-app-1", Options("test-api-key-1")),
            Described("test-app-1", Options("test-api-key-1")));
  firebase::App* app = firebase::App::GetInstance("test-app-1");
  ASSERT_NE(app, nullptr);
  EXPECT_STREQ(app->options().api_key(), "test-api-key-1");
  EXPECT_STREQ(app->options().app_id(), "1:123:test:app");
  EXPECT_STREQ(app->options().messaging_sender_id(), "123");
  EXPECT_STREQ(app->options().project_id(), "test-project-1");
  // Texts that were not given read back as empty strings, not as null pointers, which EXPECT_STREQ
  // would tell apart.
  EXPECT_STREQ(app->options().package_name(), "");
  EXPECT_STREQ(app->options().client_id(), "");
}

TEST_F(FirebaseCorePluginTest, AppsAreListedByNameWithTheDefaultAppLast) {
  // The apps are created in the reverse of the expected order, so a listing in creation order
  // would fail.
  InitializeApp(kDefaultAppName, Options("test-api-key-1"));
  InitializeApp("b", Options("test-api-key-2"));
  InitializeApp("a", Options("test-api-key-3"));
  const std::vector<CoreInitializeResponse> descriptions =
      Descriptions(InitializeCore());
  EXPECT_EQ(Names(descriptions),
            (std::vector<std::string>{"a", "b", kDefaultAppName}));
  ASSERT_EQ(descriptions.size(), 3u);
  // Shows that the options moved together with the names: "a" was created third, with the third
  // key, and is listed first.
  EXPECT_EQ(descriptions[0].options().api_key(), "test-api-key-3");
  EXPECT_EQ(descriptions[2].options().api_key(), "test-api-key-1");
}

TEST_F(FirebaseCorePluginTest, SecondInitializeAppKeepsTheFirstOptions) {
  const Bytes first = InitializeApp("test-app-1", Options("test-api-key-1"));
  // Keeps what the repeated request prints out of the test's output; the text itself is not
  // checked.
  testing::internal::CaptureStdout();
  const Bytes second = InitializeApp("test-app-1", Options("test-api-key-2"));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(second, first);
  EXPECT_EQ(second, Described("test-app-1", Options("test-api-key-1")));
}

TEST_F(FirebaseCorePluginTest, OptionalFieldsMapOntoTheAppAndBack) {
  CoreFirebaseOptions options = Options("test-api-key-1");
  // An empty URL counts as not given, so the expected description below has no database_url at
  // all.
  options.set_database_url("");
  options.set_storage_bucket("bucket.example.com");
  options.set_tracking_id("UA-test-1");
  options.set_opaque_4("o4");
  options.set_opaque_13("o13");
  CoreFirebaseOptions expected = Options("test-api-key-1");
  expected.set_storage_bucket("bucket.example.com");
  EXPECT_EQ(InitializeApp("test-app-1", options),
            Described("test-app-1", expected));

  firebase::App* app = firebase::App::GetInstance("test-app-1");
  ASSERT_NE(app, nullptr);
  EXPECT_STREQ(app->options().database_url(), "");
  EXPECT_STREQ(app->options().storage_bucket(), "bucket.example.com");
  // The tracking id does reach the app, although the description leaves it out.
  EXPECT_STREQ(app->options().tracking_id(), "UA-test-1");

  // The counterpart of the empty URL above: one with text comes back in the description.
  CoreFirebaseOptions with_database = Options("test-api-key-2");
  with_database.set_database_url("https://db.example.com");
  const Bytes reply = InitializeApp("test-app-2", with_database);
  EXPECT_EQ(reply, Described("test-app-2", with_database));
}

TEST_F(FirebaseCorePluginTest, TextsAreCutAtTheirFirstNul) {
  // The explicit length keeps what follows the NUL: 14 characters, the NUL and "rest" make 19.
  // From the literal alone the string would end at the NUL.
  const std::string key("test-api-key-1\0rest", 19);
  CoreFirebaseOptions options(key, "1:123:test:app", "123",
                              std::string("test-project-1\0x", 16));
  // Starts with its NUL, so it is cut to nothing and the description carries no storage_bucket.
  options.set_storage_bucket(std::string("\0bucket", 7));
  EXPECT_EQ(InitializeApp("test-app-1", options),
            Described("test-app-1", Options("test-api-key-1")));
}

TEST_F(FirebaseCorePluginTest, MissingIdentifiersAnswerAnError) {
  // One, two and three missing identifiers cover the ways the message joins them: alone, with
  // "and", and with a comma before the "and".
  const struct {
    CoreFirebaseOptions options;
    const char* missing;
  } cases[] = {
      {{"", "1:123:test:app", "123", "test-project-1"}, "apiKey"},
      {{"", "1:123:test:app", "123", ""}, "apiKey and projectId"},
      {{"", "", "123", ""}, "apiKey, appId and projectId"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();  // The app core logs why.
    const EncodableValue reply = Decode(InitializeApp("test-app-1", c.options));
    testing::internal::GetCapturedStdout();
    const EncodableValueList& list = reply.Get<EncodableValueList>();
    // Guards the indexing below; as an ASSERT it ends the whole test, not just this case.
    ASSERT_EQ(list.size(), 3u) << c.missing;
    EXPECT_EQ(list[0].Get<std::string>(), "app-not-created");
    EXPECT_EQ(list[1].Get<std::string>(),
              std::string("Firebase app \"test-app-1\" was not created: ") +
                  c.missing +
                  " missing, neither given nor found in "
                  "google-services-desktop.json or google-services.json.");
    EXPECT_TRUE(list[2].IsNull()) << c.missing;
    // A refused request must leave no app behind, which also lets the next case use the same name.
    EXPECT_EQ(firebase::App::GetInstance("test-app-1"), nullptr) << c.missing;
  }
}

// What the configuration file supplies is no longer missing.
TEST_F(FirebaseCorePluginTest, RefusalNamesWhatTheFileDidNotSupplyEither) {
  // Supplies the API key, the app id and the project number but no project id. Of the three
  // identifiers the request leaves empty, only projectId is then still missing.
  WriteConfigFile(R"({"project_info": {"project_number": "123"},
    "client": [{"client_info": {
      "mobilesdk_app_id": "1:123:test:file",
      "android_client_info": {"package_name": "com.example.test"}},
    "api_key": [{"current_key": "test-api-key-9"}]}]})");
  CoreFirebaseOptions options("", "", "123", "");
  testing::internal::CaptureStdout();  // The app core logs why.
  const EncodableValue reply = Decode(InitializeApp("test-app-1", options));
  testing::internal::GetCapturedStdout();
  const EncodableValueList& list = reply.Get<EncodableValueList>();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Get<std::string>(), "app-not-created");
  EXPECT_EQ(list[1].Get<std::string>(),
            "Firebase app \"test-app-1\" was not created: projectId missing, "
            "neither given nor found in google-services-desktop.json or "
            "google-services.json.");
  EXPECT_EQ(firebase::App::GetInstance("test-app-1"), nullptr);

  // With the project id given, the file completes the rest.
  options = CoreFirebaseOptions("", "", "123", "test-project-1");
  testing::internal::CaptureStdout();  // Warnings about the file's gaps.
  const Bytes created = InitializeApp("test-app-1", options);
  testing::internal::GetCapturedStdout();
  // The key and the app id come from the file, the project id from the request.
  EXPECT_EQ(created,
            Described("test-app-1",
                      CoreFirebaseOptions("test-api-key-9", "1:123:test:file",
                                          "123", "test-project-1")));
}

TEST_F(FirebaseCorePluginTest, OptionsFromResourceAnswersUnsupported) {
  EXPECT_EQ(Reply(kOptionsFromResource, Hex("00")),
            Encode(EncodableValue(EncodableValueList{
                EncodableValue("unsupported"),
                EncodableValue("Firebase options from resources are not "
                               "available on this platform; pass the "
                               "options to initializeApp."),
                EncodableValue()})));
}

TEST_F(FirebaseCorePluginTest, AppOperationsSucceedAndChangeNothing) {
  InitializeApp("test-app-1", Options("test-api-key-1"));
  const Bytes before = InitializeCore();
  const EncodableValue name("test-app-1");
  const EncodableValue unknown("no-such-app");
  // An unknown name gets the same answer as a known one: finding no app is not an error for these
  // operations.
  for (const EncodableValue& app_name : {name, unknown}) {
    // The reply 0C 01 00 is a list holding one null, the success answer of an operation that
    // yields nothing.
    EXPECT_EQ(
        Reply(kSetDataCollection, Encode(EncodableValue(EncodableValueList{
                                      app_name, EncodableValue(false)}))),
        Hex("0C 01 00"));
    EXPECT_EQ(
        Reply(kSetResourceManagement, Encode(EncodableValue(EncodableValueList{
                                          app_name, EncodableValue(true)}))),
        Hex("0C 01 00"));
    EXPECT_EQ(
        Reply(kDelete, Encode(EncodableValue(EncodableValueList{app_name}))),
        Hex("0C 01 00"));
  }
  // This is already the second InitializeCore, but with no Firebase plugin registered there is
  // nobody to notify and the replies can be compared whole.
  EXPECT_EQ(InitializeCore(), before);
  EXPECT_NE(firebase::App::GetInstance("test-app-1"), nullptr);
}

TEST_F(FirebaseCorePluginTest,
       RegisteredPluginsAddValuesAndHearReinitialisation) {
  // The registry keeps plain pointers to these locals until TearDown clears it, so nothing may
  // send a request after they go out of scope.
  CountingPlugin first("first");
  CountingPlugin second("second");
  CountingPlugin other("other");
  RegisterFlutterFirebasePlugin("test-plugin-1", &first);
  RegisterFlutterFirebasePlugin("test-plugin-1", &second);
  RegisterFlutterFirebasePlugin("test-plugin-2", &other);
  // Three registrations under two names leave two entries, because the second one replaced the
  // first.
  ASSERT_EQ(FirebasePluginRegistry().size(), 2u);
  EXPECT_EQ(FirebasePluginRegistry()["test-plugin-1"], &second);

  EncodableValueMap values;
  values[EncodableValue("test-plugin-1")] = EncodableValue(
      EncodableValueMap{{EncodableValue("app"), EncodableValue("test-app-1")},
                        {EncodableValue("id"), EncodableValue("second")}});
  values[EncodableValue("test-plugin-2")] = EncodableValue(
      EncodableValueMap{{EncodableValue("app"), EncodableValue("test-app-1")},
                        {EncodableValue("id"), EncodableValue("other")}});
  EXPECT_EQ(InitializeApp("test-app-1", Options("test-api-key-1")),
            Described("test-app-1", Options("test-api-key-1"), values));

  InitializeCore();
  EXPECT_EQ(second.reinitialized, 0);
  EXPECT_EQ(other.reinitialized, 0);
  const std::vector<CoreInitializeResponse> descriptions =
      Descriptions(InitializeCore());
  // The replaced plugin hears nothing; only the entries present at the time of the call are
  // notified.
  EXPECT_EQ(first.reinitialized, 0);
  EXPECT_EQ(second.reinitialized, 1);
  EXPECT_EQ(other.reinitialized, 1);
  ASSERT_EQ(descriptions.size(), 1u);
  EXPECT_EQ(Encode(descriptions[0].plugin_values()), Encode(values));
}

TEST_F(FirebaseCorePluginTest, RegisteringAgainReplacesTheHandlers) {
  CountingPlugin plugin("p");
  RegisterFlutterFirebasePlugin("test-plugin-1", &plugin);
  InitializeCore();
  InitializeCore();
  EXPECT_EQ(plugin.reinitialized, 1);
  // A second bridge plugin on the same registrar serves the channels from
  // now on; it has not seen an InitializeCore yet.
  FirebaseCorePluginCApiRegisterWithRegistrar(registrar_);
  // The new bridge plugin's core_initialized_ is still false, so this call notifies nobody and the
  // count stays 1. The next call raises it to 2.
  InitializeCore();
  EXPECT_EQ(plugin.reinitialized, 1);
  InitializeCore();
  EXPECT_EQ(plugin.reinitialized, 2);
}

// Every later description would call into it.
TEST_F(FirebaseCorePluginTest, NullPluginIsRefused) {
  CountingPlugin plugin("p");
  RegisterFlutterFirebasePlugin("test-plugin-1", &plugin);
  firebase::ScopedLogCapture capture;
  // The first null comes under a name in use and must not displace its plugin; the second comes
  // under a new name and must not create an entry.
  RegisterFlutterFirebasePlugin("test-plugin-1", nullptr);
  RegisterFlutterFirebasePlugin("test-plugin-2", nullptr);
  EXPECT_EQ(capture.entries(),
            (std::vector<firebase::ScopedLogCapture::Entry>{
                {firebase::kLogLevelError,
                 "RegisterFlutterFirebasePlugin: no plugin given for "
                 "\"test-plugin-1\"; not registered."},
                {firebase::kLogLevelError,
                 "RegisterFlutterFirebasePlugin: no plugin given for "
                 "\"test-plugin-2\"; not registered."}}));
  // The size is checked before the lookup because operator[] on the map would itself add an entry
  // for a name it does not find.
  ASSERT_EQ(FirebasePluginRegistry().size(), 1u);
  EXPECT_EQ(FirebasePluginRegistry()["test-plugin-1"], &plugin);
  InitializeCore();
  const Bytes reply = InitializeApp("test-app-1", Options("test-api-key-1"));
  // The second InitializeCore both notifies and describes, so it calls through every registry
  // entry in both ways.
  EXPECT_EQ(Descriptions(InitializeCore()).size(), 1u);
  EXPECT_EQ(plugin.reinitialized, 1);
  EXPECT_EQ(reply,
            Described("test-app-1", Options("test-api-key-1"),
                      {{EncodableValue("test-plugin-1"),
                        EncodableValue(plugin.PluginValuesForApp(
                            *firebase::App::GetInstance("test-app-1")))}}));
}

// A plugin may register others from inside its call: they join the next
// description, and the current one goes on over the plugins it started with.
TEST_F(FirebaseCorePluginTest, PluginRegisteringOthersDuringItsCallIsSafe) {
  ScriptedPlugin registering;
  CountingPlugin counted("counted");
  std::vector<std::unique_ptr<CountingPlugin>> added;
  registering.on_values = [&added] {
    // The plugin is asked again by the later InitializeCore; without this check it would then add
    // another 64.
    if (!added.empty()) return;
    // Enough to make the registry grow its table.
    for (int i = 0; i < 64; ++i) {
      // Each plugin is allocated on its own, so the registered pointers stay valid while the
      // vector grows.
      added.push_back(std::make_unique<CountingPlugin>(std::to_string(i)));
      RegisterFlutterFirebasePlugin("test-plugin-added-" + std::to_string(i),
                                    added.back().get());
    }
  };
  RegisterFlutterFirebasePlugin("test-plugin-1", &registering);
  RegisterFlutterFirebasePlugin("test-plugin-2", &counted);
  const CoreInitializeResponse first =
      Decode(InitializeApp("test-app-1", Options("test-api-key-1")))
          .Get<EncodableValueList>()
          .at(0)
          .Get<CustomValue>()
          .Get<CoreInitializeResponse>();
  std::vector<std::string> names;
  for (const auto& entry : first.plugin_values()) {
    names.push_back(entry.first.Get<std::string>());
  }
  // The registry's iteration order carries no meaning, so the names are put in order before
  // comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"test-plugin-1", "test-plugin-2"}));
  ASSERT_EQ(added.size(), 64u);
  const std::vector<CoreInitializeResponse> later =
      Descriptions(InitializeCore());
  ASSERT_EQ(later.size(), 1u);
  // The 2 plugins registered at the start and the 64 added during the first description.
  EXPECT_EQ(later[0].plugin_values().size(), 66u);
}

// Plugins are code from elsewhere: whatever one throws, the request is
// answered, with a failure that names the plugin.
TEST_F(FirebaseCorePluginTest, ExceptionsFromPluginsAnswerAFailureNamingIt) {
  const struct {
    const char* name;
    bool in_values;  // Else in OnCoreReinitialized.
    std::function<void()> raise;
    const char* message;
  } cases[] = {
      {"standard error in values", true,
       [] { throw std::runtime_error("test failure"); },
       "Firebase plugin \"test-plugin-1\" failed in PluginValuesForApp: test "
       "failure"},
      {"other type in values", true, [] { throw 7; },
       "Firebase plugin \"test-plugin-1\" failed in PluginValuesForApp: an "
       "exception of unknown type"},
      {"standard error on reinitialisation", false,
       [] { throw std::runtime_error("test failure"); },
       "Firebase plugin \"test-plugin-1\" failed in OnCoreReinitialized: test "
       "failure"},
      {"other type on reinitialisation", false, [] { throw 7; },
       "Firebase plugin \"test-plugin-1\" failed in OnCoreReinitialized: an "
       "exception of unknown type"},
  };
  for (const auto& c : cases) {
    // Each case needs a bridge plugin that has seen no InitializeCore yet. This also clears the
    // registry's pointer to the previous case's plugin, which has gone out of scope.
    SetUpAgain();
    ScriptedPlugin plugin;
    RegisterFlutterFirebasePlugin("test-plugin-1", &plugin);
    const Bytes expected = Encode(EncodableValue(
        EncodableValueList{EncodableValue("plugin-failed"),
                           EncodableValue(c.message), EncodableValue()}));
    if (c.in_values) {
      plugin.on_values = c.raise;
      EXPECT_EQ(InitializeApp("test-app-1", Options("test-api-key-1")),
                expected)
          << c.name;
      // The failure did not undo the creation: the app is listed here, so its description asks the
      // plugin again and fails alike. With no app the reply would be an empty list.
      EXPECT_EQ(InitializeCore(), expected) << c.name;
    } else {
      plugin.on_reinitialized = c.raise;
      // Only sets the flag in the bridge plugin; OnCoreReinitialized, and with it the exception,
      // comes with the second call.
      InitializeCore();
      EXPECT_EQ(InitializeCore(), expected) << c.name;
    }
  }
}

TEST_F(FirebaseCorePluginTest, RegistrationAddsTheLibraryToTheUserAgent) {
  const std::string user_agent = firebase::App::GetUserAgent();
  // Searches for the entry instead of comparing the whole text, which may name other libraries
  // too.
  EXPECT_NE(user_agent.find("flutter-fire-core/4.14.0"), std::string::npos)
      << user_agent;
}

}  // namespace
}  // namespace firebase_core_windows
