// The pieces of one copy per user that need no second process: the
// hand-over message, the settings text, and the launch API served on a
// stand-in engine with the test playing the application.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "flutter/binary_messenger_impl.h"
#include "gtest/gtest.h"
#include "shell/command_line.h"
#include "shell/hand_over.h"
#include "shell/launch.h"
#include "shell/launch_host.h"
#include "shell/launch_settings.h"
#include "shell/single_instance.h"
#include "standins/engine/test_control.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kInitialArguments[] =
    "dev.corvane.host.LaunchHostApi.initialArguments";
constexpr char kOnArguments[] = "dev.corvane.host.LaunchFlutterApi.onArguments";

const HandOverKey kKey = {1, 2,  3,  4,  5,  6,  7,  8,
                          9, 10, 11, 12, 13, 14, 15, 16};

// "CVHO", the key, then `text` as it is.
Bytes Message(const HandOverKey& key, const std::string& text) {
  Bytes bytes(4 + key.size() + text.size());
  std::memcpy(bytes.data(), "CVHO", 4);
  std::memcpy(bytes.data() + 4, key.data(), key.size());
  if (!text.empty()) {
    std::memcpy(bytes.data() + 4 + key.size(), text.data(), text.size());
  }
  return bytes;
}

// UTF-16LE of `units`.
std::string Units(const std::vector<uint16_t>& units) {
  std::string bytes;
  for (uint16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

TEST(HandOverTest, ArgumentsComeBackInUtf8AndOrder) {
  const std::vector<std::u16string> arguments = {
      u"corvane://example/path", u"", u"gr\u00FC\u00DFe", u"\U0001F426"};
  Bytes message;
  ASSERT_TRUE(EncodeHandOver(kKey, arguments, &message));
  // The documented layout, byte for byte, for the first argument.
  Bytes expected = Message(kKey, Units({'c', 'o'}));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), message.begin()));
  std::vector<std::string> decoded;
  ASSERT_EQ(DecodeHandOver(kHandOverKind, message.data(), message.size(), kKey,
                           &decoded),
            HandOverProblem::kNone);
  EXPECT_EQ(decoded, (std::vector<std::string>{"corvane://example/path", "",
                                               "gr\xC3\xBC\xC3\x9F"
                                               "e",
                                               "\xF0\x9F\x90\xA6"}));
  // No arguments: the header alone.
  ASSERT_TRUE(EncodeHandOver(kKey, {}, &message));
  EXPECT_EQ(message.size(), 20u);
  decoded = {"stale"};
  EXPECT_EQ(DecodeHandOver(kHandOverKind, message.data(), message.size(), kKey,
                           &decoded),
            HandOverProblem::kNone);
  EXPECT_TRUE(decoded.empty());
}

TEST(HandOverTest, OnlyMessagesWithinTheRulesAreTaken) {
  HandOverKey other_key = kKey;
  other_key[15] ^= 1;
  struct Case {
    const char* what;
    uintptr_t kind;
    Bytes bytes;
    HandOverProblem problem;
  };
  const std::string a = Units({'a', 0});
  const Case kCases[] = {
      {"another kind", 1, Message(kKey, a), HandOverProblem::kOtherKind},
      {"one byte over the limit", kHandOverKind,
       Message(kKey, std::string(kMaxHandOverBytes - 20 + 1, 'a')),
       HandOverProblem::kTooLarge},
      {"nothing", kHandOverKind, Bytes(), HandOverProblem::kMalformed},
      {"a short header", kHandOverKind, Bytes{'C', 'V', 'H', 'O', 1},
       HandOverProblem::kMalformed},
      {"another magic", kHandOverKind,
       [&] {
         Bytes bytes = Message(kKey, a);
         bytes[0] = 'X';
         return bytes;
       }(),
       HandOverProblem::kMalformed},
      {"a wrong key", kHandOverKind, Message(other_key, a),
       HandOverProblem::kForged},
      {"an odd number of text bytes", kHandOverKind,
       Message(kKey, a + std::string(1, 'x')), HandOverProblem::kMalformed},
      {"text without its last NUL", kHandOverKind, Message(kKey, Units({'a'})),
       HandOverProblem::kMalformed},
      {"a lone high surrogate", kHandOverKind,
       Message(kKey, Units({0xD800, 0})), HandOverProblem::kNotUtf16},
      {"a lone low surrogate", kHandOverKind,
       Message(kKey, Units({'a', 0xDC00, 0})), HandOverProblem::kNotUtf16},
      {"a pair in the wrong order", kHandOverKind,
       Message(kKey, Units({0xDC26, 0xD83D, 0})), HandOverProblem::kNotUtf16},
      {"a high surrogate before the NUL", kHandOverKind,
       Message(kKey, Units({0xD83D, 0, 0xDC26, 0})),
       HandOverProblem::kNotUtf16},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> decoded = {"kept"};
    EXPECT_EQ(DecodeHandOver(c.kind, c.bytes.empty() ? nullptr : c.bytes.data(),
                             c.bytes.size(), kKey, &decoded),
              c.problem);
    EXPECT_EQ(decoded, std::vector<std::string>{"kept"});
  }
  // Exactly at the limit is taken.
  Bytes largest = Message(kKey, Units(std::vector<uint16_t>(
                                    (kMaxHandOverBytes - 20) / 2 - 1, 'a')) +
                                    Units({0}));
  ASSERT_EQ(largest.size(), kMaxHandOverBytes);
  std::vector<std::string> decoded;
  EXPECT_EQ(DecodeHandOver(kHandOverKind, largest.data(), largest.size(), kKey,
                           &decoded),
            HandOverProblem::kNone);
  // The writer makes what the reader takes, up to the limit itself, and
  // refuses what the reader would.
  Bytes message;
  ASSERT_TRUE(EncodeHandOver(
      kKey, {std::u16string((kMaxHandOverBytes - 20) / 2 - 1, u'a')},
      &message));
  EXPECT_EQ(message, largest);
  EXPECT_FALSE(EncodeHandOver(
      kKey, {std::u16string((kMaxHandOverBytes - 20) / 2, u'a')}, &message));
}

// Windows names one folder in any letter case: every spelling of the
// install folder is one program, and another folder another.
TEST(SingleInstanceNameTest, OneNamePerInstallFolderWhateverItsLetterCase) {
  const std::wstring name =
      SingleInstanceName("Example.Test", L"C:\\Program Files\\Example App");
  EXPECT_EQ(name.rfind(L"Local\\Example.Test.", 0), 0u);
  EXPECT_EQ(
      SingleInstanceName("Example.Test", L"c:\\PROGRAM FILES\\example app"),
      name);
  EXPECT_NE(
      SingleInstanceName("Example.Test", L"C:\\Program Files\\Example App2"),
      name);
  EXPECT_NE(
      SingleInstanceName("Example.Other", L"C:\\Program Files\\Example App"),
      name);
}

TEST(LaunchSettingsTest, ReadsTheRecordedLines) {
  LaunchSettings defaults = ParseLaunchSettings("");
  EXPECT_TRUE(defaults.single_instance);
  EXPECT_EQ(defaults.url_schemes, std::vector<std::string>{"corvane"});
  EXPECT_TRUE(defaults.file_types.empty());
  EXPECT_EQ(defaults.app_user_model_id, "corvane.corvane");

  LaunchSettings settings = ParseLaunchSettings(
      "single_instance=0\r\nurl_schemes=example,example-two\n"
      "file_types=.corvane,.example\nno line\nunknown=1\n"
      "app_user_model_id=Example.App\n");
  EXPECT_FALSE(settings.single_instance);
  EXPECT_EQ(settings.url_schemes,
            (std::vector<std::string>{"example", "example-two"}));
  EXPECT_EQ(settings.file_types,
            (std::vector<std::string>{".corvane", ".example"}));
  EXPECT_EQ(settings.app_user_model_id, "Example.App");
  EXPECT_TRUE(ParseLaunchSettings("url_schemes=\n").url_schemes.empty());
}

TEST(ReadLaunchArgumentsTest, SwitchesOfTheHostEndAtTheEndOfSwitches) {
  using Arguments = std::vector<std::wstring>;
  struct Case {
    const char* what;
    Arguments given;
    bool new_instance;
    Arguments application;
  };
  const Case kCases[] = {
      {"nothing", {}, false, {}},
      {"a link as Windows passes it",
       {L"--", L"corvane://example/path"},
       false,
       {L"--", L"corvane://example/path"}},
      {"the host's switch, taken out",
       {L"--new-instance", L"--in-other"},
       true,
       {L"--in-other"}},
      {"the host's switch anywhere before the end",
       {L"a", L"--new-instance", L"b"},
       true,
       {L"a", L"b"}},
      // corvane://example/x" --new-instance " for the registered "%1".
      {"a link holding quotes, split by them",
       {L"--", L"corvane://example/x", L"--new-instance", L""},
       false,
       {L"--", L"corvane://example/x", L"--new-instance", L""}},
      {"the switch before the end and as data after it",
       {L"--new-instance", L"--", L"--new-instance"},
       true,
       {L"--", L"--new-instance"}},
      {"a second end is data",
       {L"--", L"--", L"--new-instance"},
       false,
       {L"--", L"--", L"--new-instance"}},
      {"only the exact switch",
       {L"--new-instance=1", L"--NEW-INSTANCE", L"---", L"-"},
       false,
       {L"--new-instance=1", L"--NEW-INSTANCE", L"---", L"-"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    LaunchArguments read = ReadLaunchArguments(c.given);
    EXPECT_EQ(read.new_instance, c.new_instance);
    EXPECT_EQ(read.arguments, c.application);
  }
}

std::vector<std::wstring> g_user_model_ids;

long __stdcall RecordUserModelId(const wchar_t* id) {
  g_user_model_ids.push_back(id);
  return S_OK;
}

TEST(StartLaunchTest, SetsTheUserModelIdAndPassesTheArgumentsOn) {
  LaunchSettings settings;
  settings.single_instance = false;
  settings.app_user_model_id = "Example.Test";
  SetAppUserModelIdFunction previous =
      SetAppUserModelIdFunctionForTesting(&RecordUserModelId);
  LaunchStart start = StartLaunch(settings);
  SetAppUserModelIdFunctionForTesting(previous);
  EXPECT_EQ(g_user_model_ids, std::vector<std::wstring>{L"Example.Test"});
  EXPECT_FALSE(start.end);
  EXPECT_EQ(start.first_copy, nullptr);
  // This program's own arguments, as the application would get them.
  std::vector<std::string> expected;
  for (const std::string& argument : CollectCommandLineArguments()) {
    if (argument != "--new-instance") expected.push_back(argument);
  }
  EXPECT_EQ(start.arguments, expected);
}

// The launch API on a live stand-in engine; the test plays the application.
class LaunchHostTest : public testing::Test {
 protected:
  void SetUp() override {
    engine_ = CorvaneTestCreateBareEngine();
    messenger_ = std::make_unique<flutter::BinaryMessengerImpl>(
        FlutterDesktopEngineGetMessenger(engine_));
    api_ = CorvaneTestGetAppHostApi(engine_);
  }
  void TearDown() override {
    host_.reset();
    FlutterDesktopEngineDestroy(engine_);
    messenger_.reset();
  }

  void MakeHost(std::vector<std::string> arguments) {
    host_ = std::make_unique<LaunchHost>(std::move(arguments), &kKey);
    host_->Attach(messenger_.get());
  }

  // The application listens on onArguments and answers `answer`.
  void Listen(Bytes answer) {
    answer_ = std::move(answer);
    api_->set_message_handler(
        api_->host, kOnArguments,
        [](const char*, const uint8_t* data, size_t size,
           CorvaneAppResponse* response, void* user_data) {
          auto* self = static_cast<LaunchHostTest*>(user_data);
          self->heard_.emplace_back(data, data + size);
          self->api_->respond(self->api_->host, response, self->answer_.data(),
                              self->answer_.size());
        },
        this);
  }

  Bytes AskInitialArguments() {
    corvane_test::AppReplies replies;
    EXPECT_TRUE(
        corvane_test::AppSend(engine_, kInitialArguments, {}, &replies));
    CorvaneTestRunPendingTasks();
    EXPECT_EQ(replies.replies.size(), 1u);
    return replies.replies.empty() ? Bytes() : replies.replies[0];
  }

  LRESULT HandOver(const std::vector<std::u16string>& arguments,
                   const HandOverKey& key = kKey) {
    Bytes message;
    EXPECT_TRUE(EncodeHandOver(key, arguments, &message));
    COPYDATASTRUCT data = {kHandOverKind, static_cast<DWORD>(message.size()),
                           message.data()};
    LRESULT taken = host_->OnCopyData(nullptr, &data);
    CorvaneTestRunPendingTasks();
    return taken;
  }

  FlutterDesktopEngineRef engine_ = nullptr;
  std::unique_ptr<flutter::BinaryMessengerImpl> messenger_;
  const CorvaneAppHostApi* api_ = nullptr;
  std::unique_ptr<LaunchHost> host_;
  Bytes answer_;
  std::vector<Bytes> heard_;
};

// [["corvane://example/path"]] and [[]] in the standard codec's bytes.
const Bytes kLinkList = {0x0C, 0x01, 0x0C, 0x01, 0x07, 0x16, 'c', 'o', 'r', 'v',
                         'a',  'n',  'e',  ':',  '/',  '/',  'e', 'x', 'a', 'm',
                         'p',  'l',  'e',  '/',  'p',  'a',  't', 'h'};
const Bytes kEmptyList = {0x0C, 0x01, 0x0C, 0x00};

TEST_F(LaunchHostTest, InitialArgumentsAreGivenOnce) {
  MakeHost({"corvane://example/path"});
  EXPECT_EQ(AskInitialArguments(), kLinkList);
  EXPECT_EQ(AskInitialArguments(), kEmptyList);
}

TEST_F(LaunchHostTest, HandOversWaitForTheFirstAskThenFollowInOrder) {
  MakeHost({});
  Listen({0x0C, 0x00});
  EXPECT_EQ(HandOver({u"corvane://example/path"}), TRUE);
  EXPECT_EQ(HandOver({}), TRUE);
  EXPECT_TRUE(heard_.empty());
  EXPECT_EQ(AskInitialArguments(), kEmptyList);
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(heard_, (std::vector<Bytes>{kLinkList, kEmptyList}));
  // From now on each goes at once.
  EXPECT_EQ(HandOver({u"corvane://example/path"}), TRUE);
  EXPECT_EQ(heard_.size(), 3u);
}

TEST_F(LaunchHostTest, WrongHandOversAreDroppedAndTheOldestWaitingToo) {
  MakeHost({});
  Listen({0x0C, 0x00});
  HandOverKey other_key = kKey;
  other_key[0] ^= 0x80;
  EXPECT_EQ(HandOver({u"forged"}, other_key), FALSE);
  EXPECT_EQ(host_->OnCopyData(nullptr, nullptr), FALSE);
  for (size_t i = 0; i <= LaunchHost::kMaxWaiting; ++i) {
    EXPECT_EQ(HandOver({i == 0 ? u"corvane://example/path" : u""}), TRUE);
  }
  AskInitialArguments();
  CorvaneTestRunPendingTasks();
  // The first (the link) made room for the last.
  ASSERT_EQ(heard_.size(), LaunchHost::kMaxWaiting);
  for (const Bytes& message : heard_) {
    EXPECT_EQ(message, (Bytes{0x0C, 0x01, 0x0C, 0x01, 0x07, 0x00}));
  }
}

TEST_F(LaunchHostTest, ACopyWithoutAKeyTakesNoHandOver) {
  host_ = std::make_unique<LaunchHost>(std::vector<std::string>{}, nullptr);
  host_->Attach(messenger_.get());
  Bytes message;
  ASSERT_TRUE(EncodeHandOver(kKey, {u"a"}, &message));
  COPYDATASTRUCT data = {kHandOverKind, static_cast<DWORD>(message.size()),
                         message.data()};
  EXPECT_EQ(host_->OnCopyData(nullptr, &data), FALSE);
}

}  // namespace
