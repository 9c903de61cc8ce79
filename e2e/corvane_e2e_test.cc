// The whole program, tested from outside: corvane.exe started from its
// bundle, with the stand-in application playing the Dart side. Every run
// gets a fresh working directory and a fresh local application data folder.
// Expected bytes are built from the wire format's rules with the
// application side's own encoder, never taken from the host's answers.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "e2e/corvane_run_for_test.h"
#include "e2e/request_script_for_test.h"
#include "e2e/screenshot_for_test.h"
#include "gtest/gtest.h"
#include "standins/app/heartbeat_location.h"
#include "standins/app/hex_text.h"
#include "standins/app/host_api_messages.h"
#include "standins/plugins/standin_plugins.h"

namespace corvane_e2e {
namespace {

using corvane_app::AppDescription;
using corvane_app::EncodeMessage;
using corvane_app::FirebaseOptions;
using corvane_app::ToHex;
using corvane_app::WireValue;

using corvane_app::kDeleteChannel;
using corvane_app::kInitializeAppChannel;
using corvane_app::kInitializeCoreChannel;
using corvane_app::kOptionsFromResourceChannel;
using corvane_app::kSetAutomaticDataCollectionEnabledChannel;
using corvane_app::kSetAutomaticResourceManagementEnabledChannel;
constexpr const char* kInitializeApp = kInitializeAppChannel;
constexpr const char* kInitializeCore = kInitializeCoreChannel;
constexpr const char* kOptionsFromResource = kOptionsFromResourceChannel;
constexpr const char* kSetDataCollection =
    kSetAutomaticDataCollectionEnabledChannel;
constexpr const char* kSetResourceManagement =
    kSetAutomaticResourceManagementEnabledChannel;
constexpr const char* kDelete = kDeleteChannel;

// Replies given as bytes in the wire format's own worked examples.
constexpr char kNoApps[] = "0c010c00";
constexpr char kSuccessWithoutResult[] = "0c0100";

// The bridge's answers to the two cases the host API leaves open: options
// from resources, and an app whose required identifiers are missing.
std::string OptionsFromResourceReply() {
  return ToHex(EncodeMessage(corvane_app::ErrorReply(
      "unsupported",
      "Firebase options from resources are not available on this platform; "
      "pass the options to initializeApp.")));
}
std::string AppNotCreatedReply(const std::string& app,
                               const std::string& missing) {
  return ToHex(EncodeMessage(corvane_app::ErrorReply(
      "app-not-created",
      "Firebase app \"" + app + "\" was not created: " + missing +
          " missing, neither given nor found in google-services-desktop.json "
          "or google-services.json.")));
}

// The user agent of a run whose bridge is registered and which created an
// app: the library entries in name order.
constexpr char kUserAgent[] =
    "fire-cpp/13.11.0 fire-cpp-arch/x86_64 "
    "fire-cpp-buildsrc/github_action_built fire-cpp-os/windows "
    "fire-cpp-stl/MD flutter-fire-core/4.14.0";

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(corvane_app::ParseHex(text, &bytes)) << text;
  return bytes;
}

std::string TextHex(const std::string& text) {
  return ToHex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// What the host describes for an app created from `given`: the four
// required fields, database_url and storage_bucket when not empty, nothing
// else.
FirebaseOptions Reported(const FirebaseOptions& given) {
  FirebaseOptions reported;
  for (size_t i = 0; i < FirebaseOptions::kRequiredCount; ++i) {
    reported.fields[i] = given.fields[i];
  }
  for (int field : {5, 6}) {
    if (given.fields[field] && !given.fields[field]->empty()) {
      reported.fields[field] = given.fields[field];
    }
  }
  return reported;
}

WireValue Description(const std::string& name, const FirebaseOptions& given) {
  AppDescription app;
  app.name = name;
  app.options = Reported(given);
  return app.ToWire();
}

std::string DescriptionReply(const std::string& name,
                             const FirebaseOptions& given) {
  return ToHex(
      EncodeMessage(corvane_app::SuccessReply(Description(name, given))));
}

std::string AppListReply(
    const std::vector<std::pair<std::string, FirebaseOptions>>& apps) {
  std::vector<WireValue> list;
  for (const auto& [name, options] : apps) {
    list.push_back(Description(name, options));
  }
  return ToHex(EncodeMessage(
      corvane_app::SuccessReply(WireValue::List(std::move(list)))));
}

// The reply the channel layer gives to a request it cannot serve.
std::string ChannelError(const std::string& text) {
  return ToHex(EncodeMessage(corvane_app::ErrorReply(text, "Error")));
}

std::string RequestHex(const WireValue& value) {
  return ToHex(EncodeMessage(value));
}

// Removes the blanks and line ends outside strings of a JSON text.
std::string CompactJson(const std::string& json) {
  std::string compact;
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (in_string) {
      compact += c;
      if (c == '\\' && i + 1 < json.size()) {
        compact += json[++i];
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
      compact += c;
    } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      compact += c;
    }
  }
  return compact;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The application's report of its peak memory in script mode:
// "script: peak working set <n> KiB, peak private <n> KiB".
std::string PeakMemoryLine(const std::vector<std::string>& out) {
  for (const std::string& line : out) {
    if (line.rfind("script: peak", 0) == 0) return line;
  }
  return std::string();
}

// The peak private figure of that line, 0 when there is none.
unsigned long long PeakPrivateKiB(const std::string& line) {
  const std::string kLabel = "peak private ";
  size_t at = line.find(kLabel);
  if (at == std::string::npos) return 0;
  return std::strtoull(line.c_str() + at + kLabel.size(), nullptr, 10);
}

// One run of the stand-in application in script mode.
struct ScriptResult {
  bool finished = false;
  DWORD exit_code = 0;
  ULONGLONG milliseconds = 0;
  std::vector<std::string> replies;
  std::vector<std::string> out;
  std::string err;
};

ScriptResult RunScript(const RunFolder& folder,
                       const std::vector<ScriptRequest>& requests) {
  fs::path script = folder.root() / "requests.txt";
  fs::path replies = folder.root() / "replies.txt";
  EXPECT_EQ(folder.redirect_status(), ERROR_SUCCESS);
  EXPECT_TRUE(WriteFileBytes(script, ScriptText(requests)));
  CorvaneRun run(
      BundleDirectory(), folder,
      {"--script=" + script.u8string(), "--script-output=" + replies.u8string(),
       "--reply-timeout=10000"});
  ScriptResult result;
  EXPECT_TRUE(run.started()) << "start failed, error " << run.start_error();
  if (!run.started()) return result;
  result.finished = run.WaitForExit();
  result.exit_code = run.exit_code();
  result.milliseconds = run.run_milliseconds();
  result.replies = SplitLines(ReadFileBytes(replies));
  result.out = run.OutLines();
  result.err = run.err();
  return result;
}

// A request with the reply the rules give for it.
struct Exchange {
  const char* what;
  ScriptRequest request;
  std::string reply;
};

void ExpectReplies(const std::vector<Exchange>& exchanges,
                   const ScriptResult& result) {
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  ASSERT_EQ(result.replies.size(), exchanges.size())
      << ::testing::PrintToString(result.out);
  for (size_t i = 0; i < exchanges.size(); ++i) {
    SCOPED_TRACE(exchanges[i].what);
    EXPECT_EQ(result.replies[i], exchanges[i].reply);
  }
}

std::vector<ScriptRequest> RequestsOf(const std::vector<Exchange>& exchanges) {
  std::vector<ScriptRequest> requests;
  for (const Exchange& exchange : exchanges) {
    requests.push_back(exchange.request);
  }
  return requests;
}

// The heartbeat file of `app` in `folder`, decoded by flatc against the
// heartbeat schema, holds today's date once under the full user agent.
void ExpectOneHeartbeatToday(const RunFolder& folder, const std::string& app,
                             const std::string& today) {
  SCOPED_TRACE("heartbeat of " + app);
  fs::path file =
      folder.heartbeat_folder() / corvane_app::HeartbeatFileName(app);
  ASSERT_TRUE(fs::exists(file)) << file.u8string();
  fs::path decode = folder.root() / "decode";
  fs::remove_all(decode);
  fs::create_directories(decode);
  fs::copy_file(file, decode / "heartbeat.bin");
  std::string output;
  ASSERT_EQ(RunUnixProgram(CORVANE_FLATC,
                           {"--json", "--strict-json", "--raw-binary", "-o",
                            UnixPathForTest(decode), CORVANE_HEARTBEAT_SCHEMA,
                            "--", UnixPathForTest(decode / "heartbeat.bin")},
                           &output),
            0)
      << output;
  std::string json = ReadFileBytes(decode / "heartbeat.json");
  EXPECT_EQ(CompactJson(json), std::string("{\"last_logged_date\":\"") + today +
                                   "\",\"heartbeats\":[{\"agent\":\"" +
                                   kUserAgent + "\",\"dates\":[\"" + today +
                                   "\"]}]}")
      << json;
}

TEST(CorvaneE2eTest, StartsShowsTheSummaryAndClosesWithExitCodeZero) {
  RunFolder folder("start");
  ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
  CorvaneRun run(BundleDirectory(), folder, {});
  ASSERT_TRUE(run.started()) << "start failed, error " << run.start_error();
  HWND window = run.WaitForVisibleWindow();
  ASSERT_NE(window, nullptr) << run.err();
  wchar_t title[16] = {};
  ::GetWindowTextW(window, title, 16);
  EXPECT_STREQ(title, L"corvane");
  ASSERT_TRUE(run.WaitForOutLine("summary shown")) << run.out() << run.err();

  // What the screen shows: the application's dark blue view with its
  // accent-coloured dot and its text, not a flat area.
  Screenshot shot;
  DWORD error = 0;
  ASSERT_TRUE(CaptureWindow(window, &shot, &error)) << "error " << error;
  EXPECT_TRUE(shot.SaveBmp("corvane_e2e_window.bmp"));
  RECT middle = {shot.width / 8, shot.height / 8, shot.width * 7 / 8,
                 shot.height * 7 / 8};
  EXPECT_GT(shot.Spread(middle), 0.05);
  EXPECT_GT(shot.CountNear(middle, RGB(0x1F, 0x4E, 0x79), 8),
            (middle.right - middle.left) * (middle.bottom - middle.top) / 4);
  EXPECT_GT(shot.CountNear(middle, RGB(0xFF, 0xB3, 0x00), 24), 100);
  EXPECT_GT(shot.CountNear(middle, RGB(0xF2, 0xF5, 0xF8), 40), 100);

  ::PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.exit_code(), 0u);
  EXPECT_EQ(run.err(), "");

  std::vector<std::string> lines = run.OutLines();
  std::string options =
      "  app \"[DEFAULT]\" options: api_key=\"test-api-key-1\" "
      "app_id=\"1:000000000000:windows:test-app-1\" "
      "messaging_sender_id=\"000000000000\" project_id=\"test-project-1\" "
      "database_url=\"https://test-project-1.example.com\" "
      "storage_bucket=\"test-project-1.example.com\"";
  for (const std::string& line :
       {std::string("InitializeCore: ok, no apps"),
        std::string("InitializeApp \"[DEFAULT]\": ok, app \"[DEFAULT]\""),
        options, std::string("  app \"[DEFAULT]\" plugin values: {}"),
        std::string("summary shown")}) {
    EXPECT_TRUE(Contains(lines, line)) << line << "\n" << run.out();
  }
  fs::path heartbeat =
      folder.heartbeat_folder() / corvane_app::HeartbeatFileName("[DEFAULT]");
  EXPECT_TRUE(fs::exists(heartbeat));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.rfind("heartbeat file: ", 0) == 0 &&
                                   line.find("heartbeats-[DEFAULT] (") !=
                                       std::string::npos;
                          }))
      << run.out();
}

TEST(CorvaneE2eTest, ArgumentsOverrideTheOptionsFileAndCloseTheWindow) {
  RunFolder folder("arguments");
  // A database URL given empty is present, so the app's stays empty and the
  // reply leaves it out.
  CorvaneRun run(BundleDirectory(), folder,
                 {"--app-name=other", "--project-id=test-project-9",
                  "--database-url=", "--close-after-first-frame"});
  ASSERT_TRUE(run.started()) << "start failed, error " << run.start_error();
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.exit_code(), 0u);
  EXPECT_EQ(run.err(), "");
  std::vector<std::string> lines = run.OutLines();
  for (const std::string& line :
       {std::string("InitializeApp \"other\": ok, app \"other\""),
        std::string("  app \"other\" options: api_key=\"test-api-key-1\" "
                    "app_id=\"1:000000000000:windows:test-app-1\" "
                    "messaging_sender_id=\"000000000000\" "
                    "project_id=\"test-project-9\" "
                    "storage_bucket=\"test-project-1.example.com\""),
        std::string("summary shown")}) {
    EXPECT_TRUE(Contains(lines, line)) << line << "\n" << run.out();
  }
  EXPECT_TRUE(fs::exists(folder.heartbeat_folder() /
                         corvane_app::HeartbeatFileName("other")));

  // Told to close after a time, it does so whatever it is doing, and not
  // before that time. The time is well above what a start takes under
  // Wine on a loaded machine (about 1.3 s seen for a run told to close at
  // once), so that closing early shows.
  RunFolder timed("timed");
  CorvaneRun timed_run(BundleDirectory(), timed, {"--close-after=3000"});
  ASSERT_TRUE(timed_run.started())
      << "start failed, error " << timed_run.start_error();
  ASSERT_TRUE(timed_run.WaitForExit());
  EXPECT_EQ(timed_run.exit_code(), 0u);
  EXPECT_GE(timed_run.run_milliseconds(), 3000u);
}

TEST(CorvaneE2eTest, HostApiRequestsGetTheirRepliesAndHeartbeatsLand) {
  RunFolder folder("script");
  ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
  FirebaseOptions a = Options("a");
  FirebaseOptions a_again = Options("a2");
  FirebaseOptions b = Options("b");
  b.fields[4] = "opaque-b";                            // Never reported.
  b.fields[5] = "https://test-project-b.example.com";  // database_url.
  b.fields[6] = "";                                    // Empty bucket.
  b.fields[8] = "test-tracking-b";                     // Never reported.
  std::string initialize_b =
      RequestHex(corvane_app::InitializeAppRequest("b", b));

  const std::vector<Exchange> kExchanges = {
      {"InitializeCore with no app", Absent(kInitializeCore), kNoApps},
      {"InitializeApp b", Bytes(kInitializeApp, Hex(initialize_b)),
       DescriptionReply("b", b)},
      {"InitializeApp a",
       Bytes(kInitializeApp,
             EncodeMessage(corvane_app::InitializeAppRequest("a", a))),
       DescriptionReply("a", a)},
      {"InitializeCore lists a, b", Absent(kInitializeCore),
       AppListReply({{"a", a}, {"b", b}})},
      {"InitializeApp a again keeps the first options",
       Bytes(kInitializeApp,
             EncodeMessage(corvane_app::InitializeAppRequest("a", a_again))),
       DescriptionReply("a", a)},
      {"empty list to Delete", Bytes(kDelete, Hex("0c00")),
       ChannelError("invalid vector subscript")},
      {"a string as the whole request",
       Bytes(kSetDataCollection, EncodeMessage(WireValue::String("a"))),
       ChannelError("bad variant access")},
      {"1 as enabled_arg",
       Bytes(kSetDataCollection,
             EncodeMessage(WireValue::List(
                 {WireValue::String("a"), WireValue::Int32(1)}))),
       ChannelError("bad variant access")},
      {"true as enabled_arg",
       Bytes(kSetDataCollection,
             EncodeMessage(corvane_app::SetEnabledRequest("a", true))),
       kSuccessWithoutResult},
      {"resource management",
       Bytes(kSetResourceManagement,
             EncodeMessage(corvane_app::SetEnabledRequest("a", false))),
       kSuccessWithoutResult},
      {"Delete of an unknown app",
       Bytes(kDelete, EncodeMessage(corvane_app::DeleteRequest("nobody"))),
       kSuccessWithoutResult},
      {"null name and options", Bytes(kInitializeApp, Hex("0c020000")),
       "0c03071f" + TextHex("app_name_arg unexpectedly null.") + "0705" +
           TextHex("Error") + "00"},
      {"null options",
       Bytes(kInitializeApp, Hex("0c02070163"
                                 "00")),
       ChannelError("initialize_app_request_arg unexpectedly null.")},
      {"null enabled_arg",
       Bytes(kSetDataCollection, Hex("0c02070161"
                                     "00")),
       ChannelError("enabled_arg unexpectedly null.")},
      // Truncated. A fixed-width number that the bytes cannot hold reads
      // as 0. A list or text whose declared count the bytes left cannot
      // hold keeps what is there (the codec's choice where the format
      // leaves it open): b's request cut after the name is a list of one,
      // and cut inside the options an options list of one.
      {"InitializeApp cut after the name",
       Bytes(kInitializeApp, Hex(initialize_b.substr(0, 10))),
       ChannelError("invalid vector subscript")},
      {"InitializeApp cut inside the options",
       Bytes(kInitializeApp, Hex(initialize_b.substr(0, 22))),
       ChannelError("CoreFirebaseOptions needs a list of 14 elements, got 1.")},
      {"Delete with a cut 32-bit name", Bytes(kDelete, Hex("0c01030100")),
       ChannelError("bad variant access")},
      {"Delete with a cut name", Bytes(kDelete, Hex("0c01070561")),
       kSuccessWithoutResult},
      // An undefined type byte reads as null and consumes nothing more.
      {"undefined type as the name", Bytes(kDelete, Hex("0c010f")),
       ChannelError("app_name_arg unexpectedly null.")},
      {"undefined type as the request", Bytes(kSetDataCollection, Hex("ff")),
       ChannelError("bad variant access")},
      {"options that are a map",
       Bytes(kInitializeApp, Hex("0c020701618"
                                 "10d00")),
       ChannelError("bad variant access")},
      {"a description where the options belong",
       Bytes(kInitializeApp,
             EncodeMessage(WireValue::List(
                 {WireValue::String("a"), Description("a", a)}))),
       ChannelError("Bad any_cast")},
      {"malformed bytes to InitializeCore still list the apps",
       Bytes(kInitializeCore, Hex("0cff")), AppListReply({{"a", a}, {"b", b}})},
  };
  std::string today = TodayUtc();
  ScriptResult result = RunScript(folder, RequestsOf(kExchanges));
  ExpectReplies(kExchanges, result);
  EXPECT_TRUE(Contains(result.out,
                       "script: " + std::to_string(kExchanges.size()) +
                           " requests, " + std::to_string(kExchanges.size()) +
                           " replies, 0 without reply, 0 late, 0 refused, 0 "
                           "bad lines"))
      << ::testing::PrintToString(result.out);

  // Each created app's file holds today once, under the full user agent.
  ExpectOneHeartbeatToday(folder, "a", today);
  ExpectOneHeartbeatToday(folder, "b", today);

  // A second run on the same day, from a fresh working directory: its new
  // app c gets its first record (the application waits for c's file), and
  // the files of a and b still hold today once. Whether the tasks of a and
  // b run before the process ends is not ordered (each app has a scheduler
  // thread of its own, and their files already hold data, so nothing waits
  // for them); that a day stored by an earlier process writes nothing is
  // HeartbeatControllerTest.DayStoredByAnEarlierProcessWritesNothing.
  fs::remove_all(folder.work());
  fs::create_directories(folder.work());
  FirebaseOptions c = Options("c");
  const std::vector<Exchange> kSecondRun = {
      {"InitializeApp b", Bytes(kInitializeApp, Hex(initialize_b)),
       DescriptionReply("b", b)},
      {"InitializeApp a",
       Bytes(kInitializeApp,
             EncodeMessage(corvane_app::InitializeAppRequest("a", a_again))),
       DescriptionReply("a", a_again)},
      {"InitializeApp c",
       Bytes(kInitializeApp,
             EncodeMessage(corvane_app::InitializeAppRequest("c", c))),
       DescriptionReply("c", c)},
  };
  ExpectReplies(kSecondRun, RunScript(folder, RequestsOf(kSecondRun)));
  for (const char* app : {"a", "b", "c"}) {
    ExpectOneHeartbeatToday(folder, app, today);
  }
}

TEST(CorvaneE2eTest, OptionsFromResourceIsAnsweredWithAnError) {
  RunFolder folder("resource");
  ScriptResult result = RunScript(folder, {Absent(kOptionsFromResource)});
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 0u);
  ASSERT_EQ(result.replies.size(), 1u);
  EXPECT_EQ(result.replies[0], OptionsFromResourceReply());
}

TEST(CorvaneE2eTest, ConfigurationFileFillsAMissingApiKey) {
  FirebaseOptions without_key = Options("g");
  without_key.fields[0] = "";
  std::vector<ScriptRequest> requests = {Bytes(
      kInitializeApp,
      EncodeMessage(corvane_app::InitializeAppRequest("g", without_key)))};

  // The file's key fills the empty one; the request's own identifiers stay.
  RunFolder with_file("config");
  ASSERT_TRUE(WriteFileBytes(with_file.work() / "google-services.json",
                             R"({
  "project_info": {
    "project_number": "000000000042",
    "firebase_url": "https://test-project-file.example.com",
    "project_id": "test-project-file",
    "storage_bucket": "test-project-file.example.com"
  },
  "client": [{
    "client_info": {
      "mobilesdk_app_id": "test-app-id-file",
      "android_client_info": {"package_name": "com.example.corvane"}
    },
    "api_key": [{"current_key": "test-api-key-file"}]
  }],
  "configuration_version": "1"
})"));
  FirebaseOptions filled = without_key;
  filled.fields[0] = "test-api-key-file";
  std::string today = TodayUtc();
  ScriptResult result = RunScript(with_file, requests);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  ASSERT_EQ(result.replies.size(), 1u);
  EXPECT_EQ(result.replies[0], DescriptionReply("g", filled));
  ExpectOneHeartbeatToday(with_file, "g", today);

  // Without a file nothing can fill it: the app is not created.
  RunFolder without_file("no-config");
  result = RunScript(without_file, requests);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  ASSERT_EQ(result.replies.size(), 1u);
  EXPECT_EQ(result.replies[0], AppNotCreatedReply("g", "apiKey"));
  EXPECT_FALSE(fs::exists(without_file.heartbeat_folder() /
                          corvane_app::HeartbeatFileName("g")));
}

TEST(CorvaneE2eTest,
     PluginsAnswerWithTheirRegistrarsNamesAndTheBridgeIsSecond) {
  RunFolder folder("plugins");
  std::vector<ScriptRequest> requests;
  std::vector<Exchange> exchanges;
  for (const corvane_plugins::StandinPlugin& plugin :
       corvane_plugins::kStandinPlugins) {
    const char* channel = plugin.plugin_name;
    exchanges.push_back(
        {channel, Bytes(channel, Hex(TextHex("ping"))), TextHex(channel)});
  }
  ScriptResult result = RunScript(folder, RequestsOf(exchanges));
  ExpectReplies(exchanges, result);
  std::vector<std::string> registrars;
  for (const std::string& line : result.out) {
    if (line.rfind("registrar ", 0) == 0) registrars.push_back(line);
  }
  std::vector<std::string> expected;
  // The host asks for registrars in its registration order: by name.
  for (size_t i = 0; i < std::size(corvane_plugins::kRegisteredPluginNames);
       ++i) {
    expected.push_back("registrar " + std::to_string(i + 1) + " " +
                       corvane_plugins::kRegisteredPluginNames[i]);
  }
  EXPECT_EQ(registrars, expected);
}

TEST(CorvaneE2eTest, StormOfMalformedRequestsIsAnsweredOnceEach) {
  constexpr size_t kStormSize = 100000;
  constexpr uint64_t kSeed = 20240613;
  const std::string kApp = "storm-app";
  FirebaseOptions options = Options("storm");

  // The well-formed requests and their replies: the app exists from the
  // first of them on, and no other app ever does.
  const std::vector<Exchange> kWellFormed = {
      {"InitializeApp",
       Bytes(kInitializeApp,
             EncodeMessage(corvane_app::InitializeAppRequest(kApp, options))),
       DescriptionReply(kApp, options)},
      {"InitializeCore", Absent(kInitializeCore),
       AppListReply({{kApp, options}})},
      {"OptionsFromResource", Absent(kOptionsFromResource),
       OptionsFromResourceReply()},
      {"SetAutomaticDataCollectionEnabled",
       Bytes(kSetDataCollection,
             EncodeMessage(corvane_app::SetEnabledRequest(kApp, true))),
       kSuccessWithoutResult},
      {"SetAutomaticResourceManagementEnabled",
       Bytes(kSetResourceManagement,
             EncodeMessage(corvane_app::SetEnabledRequest(kApp, false))),
       kSuccessWithoutResult},
      {"Delete",
       Bytes(kDelete, EncodeMessage(corvane_app::DeleteRequest(kApp))),
       kSuccessWithoutResult},
  };

  // Alone, each gets the reply the rules give.
  RunFolder alone_folder("alone");
  ScriptResult alone = RunScript(alone_folder, RequestsOf(kWellFormed));
  ExpectReplies(kWellFormed, alone);

  std::vector<StormRequest> storm =
      MakeStorm(kSeed, kStormSize, RequestsOf(kWellFormed), kApp);
  std::vector<ScriptRequest> requests;
  std::map<StormKind, int> kinds;
  for (const StormRequest& request : storm) {
    requests.push_back(request.request);
    ++kinds[request.kind];
  }
  RunFolder folder("storm");
  ScriptResult result = RunScript(folder, requests);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 0u);
  ASSERT_EQ(result.replies.size(), storm.size());
  EXPECT_TRUE(Contains(
      result.out, "script: " + std::to_string(storm.size()) + " requests, " +
                      std::to_string(storm.size()) +
                      " replies, 0 without reply, 0 late, 0 refused, 0 "
                      "bad lines"));
  // A second answer to one message would show here.
  EXPECT_EQ(result.err.find("Stand-in engine:"), std::string::npos);

  int failures = 0;
  std::map<std::string, int> answers;
  for (size_t i = 0; i < storm.size() && failures < 10; ++i) {
    const StormRequest& request = storm[i];
    const std::string& reply = result.replies[i];
    SCOPED_TRACE("storm request " + std::to_string(i) + ": " +
                 ScriptText({request.request}));
    std::string expected;
    if (request.kind == StormKind::kWellFormed) {
      expected = kWellFormed[request.well_formed_index].reply;
      // The same reply as when sent alone.
      EXPECT_EQ(reply, alone.replies[request.well_formed_index]);
    } else if (request.request.channel == kInitializeCore) {
      expected = kWellFormed[1].reply;  // The request is not looked at.
    } else if (request.request.channel == kOptionsFromResource) {
      expected = kWellFormed[2].reply;
    }
    if (!expected.empty()) {
      if (reply != expected) ++failures;
      EXPECT_EQ(reply, expected);
      continue;
    }
    // Everything else is either the one reply a well-formed request of
    // that channel gets or an error envelope.
    std::vector<uint8_t> bytes;
    corvane_app::HostReply parsed;
    std::string error;
    bool readable = corvane_app::ParseHex(reply, &bytes) &&
                    corvane_app::ParseHostReply(bytes.data(), bytes.size(),
                                                &parsed, &error);
    bool right =
        readable &&
        (parsed.ok ? reply == (request.request.channel == kInitializeApp
                                   ? kWellFormed[0].reply
                                   : kSuccessWithoutResult)
                   : parsed.details.type == WireValue::Type::kNull);
    if (!right) ++failures;
    EXPECT_TRUE(right) << reply << " " << error;
    ++answers[parsed.ok ? "success" : parsed.code];
  }
  std::printf("storm answers other than the fixed ones:\n");
  for (const auto& [answer, count] : answers) {
    std::printf("  %6d %s\n", count, answer.c_str());
  }

  std::string peak = PeakMemoryLine(result.out);
  std::string alone_peak = PeakMemoryLine(alone.out);
  std::printf(
      "storm: %zu requests (%d well-formed, %d random bytes, %d truncated, "
      "%d wrong types, %d deeply nested, %d huge counts, %d undefined types) "
      "in %llu ms; %s; alone: %s\n",
      storm.size(), kinds[StormKind::kWellFormed],
      kinds[StormKind::kRandomBytes], kinds[StormKind::kTruncated],
      kinds[StormKind::kWrongTypes], kinds[StormKind::kDeepNesting],
      kinds[StormKind::kHugeCount], kinds[StormKind::kUnknownType],
      static_cast<unsigned long long>(result.milliseconds), peak.c_str(),
      alone_peak.c_str());
  RecordProperty("storm_milliseconds", std::to_string(result.milliseconds));
  RecordProperty("storm_peak", peak);
  // Bounded: the storm's peak private memory stays within a small margin of
  // a run of six requests (measured: under 100 KiB more). Keeping every one
  // of the storm's request buffers would add several MiB.
  unsigned long long storm_private = PeakPrivateKiB(peak);
  unsigned long long alone_private = PeakPrivateKiB(alone_peak);
  ASSERT_GT(storm_private, 0u) << peak;
  ASSERT_GT(alone_private, 0u) << alone_peak;
  EXPECT_LT(storm_private, alone_private + 2 * 1024);
}

// The status a process ends with when the loader does not find a DLL that
// it imports (STATUS_DLL_NOT_FOUND).
constexpr DWORD kDllNotFound = 0xC0000135;

TEST(CorvaneE2eTest, MissingPluginLibraryStopsTheStart) {
  RunFolder folder("missing-plugin");
  fs::path bundle = folder.root() / "bundle";
  fs::copy(BundleDirectory(), bundle, fs::copy_options::recursive);
  fs::remove(bundle / "geolocator_windows_plugin.dll");
  CorvaneRun run(bundle, folder, {});
  ASSERT_TRUE(run.started()) << "start failed, error " << run.start_error();
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.exit_code(), kDllNotFound);
  EXPECT_EQ(run.out(), "");
}

TEST(CorvaneE2eTest, MissingDataExitsOneWithTheShellsMessage) {
  RunFolder folder("missing-data");
  fs::path bundle = folder.root() / "bundle";
  fs::copy(BundleDirectory(), bundle, fs::copy_options::recursive);
  fs::remove_all(bundle / "data");
  CorvaneRun run(bundle, folder, {});
  ASSERT_TRUE(run.started()) << "start failed, error " << run.start_error();
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.exit_code(), 1u);
  std::vector<std::string> lines = run.ErrLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Failed to create view controller.");
  EXPECT_EQ(run.out(), "");
}

}  // namespace
}  // namespace corvane_e2e
