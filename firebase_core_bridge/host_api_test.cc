#include "firebase_core_bridge/host_api.h"

#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "firebase_core_bridge/host_api_channels.h"
#include "firebase_core_bridge/host_api_codec.h"
#include "firebase_core_bridge/host_api_for_test.h"
#include "flutter/binary_messenger_impl.h"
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

// Encodes with the codec the handlers use, so an expected value built here shows that the reply
// has the right content, not that the byte layout is right. The hex literals pin the layout.
Bytes Encode(const EncodableValue& value) {
  return *HostApiCodec().Encode(value);
}

// Lets the tests write elements as plain literals: in List({"a", true}) each one converts to an
// EncodableValue.
EncodableValue List(EncodableValueList elements) {
  return EncodableValue(std::move(elements));
}

// Mirrors MakeErrorReply(text): the text stands where an operation's error has its code, "Error"
// is the message and the details are null.
Bytes ErrorReply(const std::string& text) {
  return Encode(
      List({EncodableValue(text), EncodableValue("Error"), EncodableValue()}));
}

// Four distinct one-letter values, so fields that were swapped or lost would show in the bytes.
CoreFirebaseOptions Kasp() { return CoreFirebaseOptions("k", "a", "s", "p"); }

// The encoding of Kasp(), byte by byte: 81 is type 129, 0C 0E a list of 14 elements, 07 01 6B the
// string "k" with its length of one, then "a", "s" and "p" in the same way, and ten 00 bytes for
// the unset fields as nulls.
constexpr char kKaspBytes[] =
    "81 0C 0E 07 01 6B 07 01 61 07 01 73 07 01 70 "
    "00 00 00 00 00 00 00 00 00 00";

// Both APIs. By default each operation answers at once: InitializeApp with
// a description of the app it was given, InitializeCore with an empty list,
// OptionsFromResource with k/a/s/p, the app operations with success.
class FakeApi : public FirebaseCoreHostApi, public FirebaseAppHostApi {
 public:
  // One mode governs all six operations and stays in force until the test sets another.
  enum class Mode {
    kAnswer,           // answer as above
    kAnswerError,      // answer the FlutterError |error|
    kThrow,            // raise std::runtime_error("boom") without answering
    kAnswerThenThrow,  // answer, then raise
    kKeep,             // keep the result callable in |kept|, answer nothing
  };

  Mode mode = Mode::kAnswer;
  // Code, message and details all differ, and the details are not null, so a reply that mixes them
  // up or drops the details fails the comparison.
  FlutterError error{"test-code", "test message", EncodableValue(int32_t{7})};
  // Each operation adds its entry before it ends, so even a call that raises is recorded. An empty
  // list therefore proves that no operation was reached.
  std::vector<std::string> calls;
  // Holds a single callable: a second operation run in kKeep mode replaces the first one's.
  std::function<void()> kept;

  void InitializeApp(
      const std::string& app_name, const CoreFirebaseOptions& options,
      std::function<void(ErrorOr<CoreInitializeResponse>)> result) override {
    // Recording the API key as well as the name shows that the options arrived decoded, not just
    // that the call was made.
    calls.push_back("InitializeApp " + app_name + " " + options.api_key());
    Finish(result, CoreInitializeResponse(app_name, options, {}));
  }
  void InitializeCore(
      std::function<void(ErrorOr<EncodableValueList>)> result) override {
    calls.push_back("InitializeCore");
    Finish(result, EncodableValueList());
  }
  void OptionsFromResource(
      std::function<void(ErrorOr<CoreFirebaseOptions>)> result) override {
    calls.push_back("OptionsFromResource");
    Finish(result, Kasp());
  }
  void SetAutomaticDataCollectionEnabled(
      const std::string& app_name, bool enabled,
      std::function<void(std::optional<FlutterError>)> result) override {
    calls.push_back("SetAutomaticDataCollectionEnabled " + app_name + " " +
                    (enabled ? "true" : "false"));
    FinishVoid(result);
  }
  void SetAutomaticResourceManagementEnabled(
      const std::string& app_name, bool enabled,
      std::function<void(std::optional<FlutterError>)> result) override {
    calls.push_back("SetAutomaticResourceManagementEnabled " + app_name + " " +
                    (enabled ? "true" : "false"));
    FinishVoid(result);
  }
  void Delete(
      const std::string& app_name,
      std::function<void(std::optional<FlutterError>)> result) override {
    calls.push_back("Delete " + app_name);
    FinishVoid(result);
  }

 private:
  // T is deduced from both parameters, so the value must have exactly the type the callable's
  // ErrorOr holds; that is why InitializeCore passes an EncodableValueList and not a bare brace
  // list.
  template <typename T>
  void Finish(const std::function<void(ErrorOr<T>)>& result, T value) {
    switch (mode) {
      case Mode::kAnswer:
        result(std::move(value));
        return;
      case Mode::kAnswerError:
        result(error);
        return;
      case Mode::kThrow:
        throw std::runtime_error("boom");
      case Mode::kAnswerThenThrow:
        result(std::move(value));
        // By now the reply is sent, so the handler's guard catches this error but its own Send
        // does nothing.
        throw std::runtime_error("boom");
      case Mode::kKeep:
        // Captures copies, because both the callable and the value belong to a call that will have
        // returned. The value is passed on without being moved out, so the kept callable can be
        // called more than once.
        kept = [result, value] { result(value); };
        return;
    }
  }
  // As Finish, for operations without a value: std::nullopt means success and is answered as
  // [null].
  void FinishVoid(
      const std::function<void(std::optional<FlutterError>)>& result) {
    switch (mode) {
      case Mode::kAnswer:
        result(std::nullopt);
        return;
      case Mode::kAnswerError:
        result(error);
        return;
      case Mode::kThrow:
        throw std::runtime_error("boom");
      case Mode::kAnswerThenThrow:
        result(std::nullopt);
        throw std::runtime_error("boom");
      case Mode::kKeep:
        kept = [result] { result(std::nullopt); };
        return;
    }
  }
};

// The handlers installed on a messenger of a live stand-in engine; the test
// plays the Dart side.
class HostApiTest : public testing::Test {
 protected:
  // The handle comes from the engine and the messenger wraps the handle, so this order is fixed.
  // One fake object serves both APIs, installed without a suffix.
  void SetUp() override {
    engine_ = CorvaneTestCreateBareEngine();
    handle_ = FlutterDesktopEngineGetMessenger(engine_);
    messenger_ = std::make_unique<flutter::BinaryMessengerImpl>(handle_);
    FirebaseCoreHostApi::InstallHandlers(messenger_.get(), &api_);
    FirebaseAppHostApi::InstallHandlers(messenger_.get(), &api_);
  }
  // The engine goes first, while the messenger and the fake that the handlers point to still
  // exist.
  void TearDown() override {
    FlutterDesktopEngineDestroy(engine_);
    messenger_.reset();
  }

  // Sends |request| on |channel| and returns every reply it got once the
  // loop has run.
  std::vector<Bytes> Exchange(const std::string& channel,
                              const Bytes& request) {
    // Local to this call, so a reply given after the return cannot appear in the result.
    AppReplies replies;
    EXPECT_TRUE(AppSend(engine_, channel, request, &replies)) << channel;
    CorvaneTestRunPendingTasks();
    return replies.replies;
  }

  // The one reply to |request|; fails the test unless there is exactly one.
  Bytes Reply(const std::string& channel, const Bytes& request) {
    std::vector<Bytes> replies = Exchange(channel, request);
    // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void. Hence
    // the empty result below when no reply came, instead of reading a missing element.
    EXPECT_EQ(replies.size(), 1u) << channel;
    // The count covers the whole engine, so Reply cannot be used while an earlier message is still
    // waiting for its answer.
    EXPECT_EQ(CorvaneTestGetUnansweredMessageCount(engine_), 0) << channel;
    return replies.empty() ? Bytes() : replies[0];
  }

  FlutterDesktopEngineRef engine_ = nullptr;
  FlutterDesktopMessengerRef handle_ = nullptr;
  std::unique_ptr<flutter::BinaryMessengerImpl> messenger_;
  // The handlers keep its bare address, so it is a member of the fixture and outlives the engine.
  FakeApi api_;
};

TEST_F(HostApiTest, InstallsTheSixChannelsAndRemovesThem) {
  const std::string channels[] = {kInitializeApp,         kInitializeCore,
                                  kOptionsFromResource,   kSetDataCollection,
                                  kSetResourceManagement, kDelete};
  // Checked before the removal as well, so that the later absence can only come from installing a
  // null API.
  for (const std::string& channel : channels) {
    EXPECT_TRUE(CorvaneTestHasChannelCallback(handle_, channel.c_str()))
        << channel;
  }
  FirebaseCoreHostApi::InstallHandlers(messenger_.get(), nullptr);
  FirebaseAppHostApi::InstallHandlers(messenger_.get(), nullptr);
  for (const std::string& channel : channels) {
    EXPECT_FALSE(CorvaneTestHasChannelCallback(handle_, channel.c_str()))
        << channel;
  }
}

// The names are the Dart side's, which every other copy in this tree reads
// from one table: spelt out here once, so that a slip in the table cannot
// pass for the interface.
TEST_F(HostApiTest, ChannelNamesAreTheDartSides) {
  const std::string prefix =
      "dev.flutter.pigeon.firebase_core_platform_interface.";
  const std::vector<std::string> expected = {
      prefix + "FirebaseCoreHostApi.initializeApp",
      prefix + "FirebaseCoreHostApi.initializeCore",
      prefix + "FirebaseCoreHostApi.optionsFromResource",
      prefix + "FirebaseAppHostApi.setAutomaticDataCollectionEnabled",
      prefix + "FirebaseAppHostApi.setAutomaticResourceManagementEnabled",
      prefix + "FirebaseAppHostApi.delete",
  };
  // Compares whole lists, so a missing, extra or reordered entry in the table fails too.
  EXPECT_EQ(std::vector<std::string>(std::begin(kHostApiChannels),
                                     std::end(kHostApiChannels)),
            expected);
  for (const std::string& channel : expected) {
    EXPECT_TRUE(CorvaneTestHasChannelCallback(handle_, channel.c_str()))
        << channel;
  }
}

// The same messenger serves two fakes at once, told apart only by the channel name.
TEST_F(HostApiTest, SuffixFollowsAFullStop) {
  // Must outlive the last message sent on the ".x" channels, whose handlers point to it.
  FakeApi other;
  FirebaseAppHostApi::InstallHandlers(messenger_.get(), &other, "x");
  FirebaseCoreHostApi::InstallHandlers(messenger_.get(), &other, "x");
  EXPECT_EQ(Reply(kDelete + ".x", Encode(List({EncodableValue("a")}))),
            Hex("0C 01 00"));
  // 0C 01 is a list of one element and 0C 00 the empty list inside it: the result is wrapped even
  // when it is itself a list.
  EXPECT_EQ(Reply(kInitializeCore + ".x", Hex("00")), Hex("0C 01 0C 00"));
  EXPECT_EQ(other.calls,
            (std::vector<std::string>{"Delete a", "InitializeCore"}));
  EXPECT_TRUE(api_.calls.empty());
}

TEST_F(HostApiTest, SuccessfulRepliesAreOneElementLists) {
  // A list of two: the string "n", then the options as a nested type 129 value.
  const Bytes initialize_app_request =
      Hex(std::string("0C 02 07 01 6E ") + kKaspBytes);
  // The initializeApp reply reads: 0C 01, a list of one; 82, type 130; 0C 04, its four fields,
  // which are the name "n", the nested options, a null and 0D 00, an empty map.
  const struct {
    const std::string& channel;
    Bytes request;
    Bytes reply;
  } cases[] = {
      {kInitializeApp, initialize_app_request,
       Hex(std::string("0C 01 82 0C 04 07 01 6E ") + kKaspBytes + " 00 0D 00")},
      {kInitializeCore, Hex("00"), Hex("0C 01 0C 00")},
      {kOptionsFromResource, Hex("00"),
       Hex(std::string("0C 01 ") + kKaspBytes)},
      {kSetDataCollection, Encode(List({"a", true})), Hex("0C 01 00")},
      {kSetResourceManagement, Encode(List({"a", false})), Hex("0C 01 00")},
      {kDelete, Encode(List({"a"})), Hex("0C 01 00")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Reply(c.channel, c.request), c.reply) << c.channel;
  }
  const std::vector<std::string> expected = {
      "InitializeApp n k",
      "InitializeCore",
      "OptionsFromResource",
      "SetAutomaticDataCollectionEnabled a true",
      "SetAutomaticResourceManagementEnabled a false",
      "Delete a",
  };
  EXPECT_EQ(api_.calls, expected);
}

TEST_F(HostApiTest, NullAppNameIsTheWorkedErrorEnvelope) {
  const std::string text = "app_name_arg unexpectedly null.";
  // Ties the hand-written length byte 1F below, which is 31, to the text it precedes.
  ASSERT_EQ(text.size(), 0x1Fu);
  // A list of three elements, whose first is a string of 31 bytes.
  Bytes expected = Hex("0C 03 07 1F");
  expected.insert(expected.end(), text.begin(), text.end());
  // The string "Error" with its length of five, then null for the details.
  for (uint8_t byte : Hex("07 05 45 72 72 6F 72 00")) expected.push_back(byte);
  EXPECT_EQ(Reply(kInitializeApp,
                  Encode(List({EncodableValue(), CustomValue(Kasp())}))),
            expected);
  // A null name is answered before the options are looked at.
  EXPECT_EQ(
      Reply(kInitializeApp, Encode(List({EncodableValue(), EncodableValue()}))),
      expected);
  EXPECT_TRUE(api_.calls.empty());
}

TEST_F(HostApiTest, MalformedRequestsAreAnsweredWithTheirTexts) {
  // Encodes as type 130, so it decodes well and is a CustomValue, but the cast to
  // CoreFirebaseOptions fails.
  const EncodableValue response =
      CustomValue(CoreInitializeResponse("n", Kasp(), {}));
  // These requests all decode; they fail later, while the handler reads its arguments. The text
  // tells the step: not a list or the wrong kind gives "bad variant access", too few elements
  // "invalid vector subscript". Nothing is converted, so the integer 1 does not pass for true.
  const struct {
    const char* name;
    const std::string& channel;
    Bytes request;
    const char* text;
  } cases[] = {
      {"options null", kInitializeApp, Encode(List({"a", EncodableValue()})),
       "initialize_app_request_arg unexpectedly null."},
      {"options missing", kInitializeApp, Encode(List({"a"})),
       "invalid vector subscript"},
      {"name not a string", kInitializeApp,
       Encode(List({int32_t{1}, CustomValue(Kasp())})), "bad variant access"},
      {"options a string", kInitializeApp, Encode(List({"a", "b"})),
       "bad variant access"},
      {"options of another class", kInitializeApp,
       Encode(List({"a", response})), "Bad any_cast"},
      {"request not a list", kInitializeApp, Encode(CustomValue(Kasp())),
       "bad variant access"},
      {"empty list to delete", kDelete, Encode(List({})),
       "invalid vector subscript"},
      {"null name to delete", kDelete, Encode(List({EncodableValue()})),
       "app_name_arg unexpectedly null."},
      {"string as the whole request", kSetDataCollection, Encode("a"),
       "bad variant access"},
      {"integer 1 as enabled", kSetDataCollection,
       Encode(List({"a", int32_t{1}})), "bad variant access"},
      {"enabled null", kSetResourceManagement,
       Encode(List({"a", EncodableValue()})), "enabled_arg unexpectedly null."},
      {"enabled missing", kSetResourceManagement, Encode(List({"a"})),
       "invalid vector subscript"},
      {"null request", kSetResourceManagement, Hex("00"), "bad variant access"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Reply(c.channel, c.request), ErrorReply(c.text)) << c.name;
  }
  // Arguments are checked before the operation is called, so none of these requests may leave an
  // entry.
  EXPECT_TRUE(api_.calls.empty());
}

TEST_F(HostApiTest, UndecodableRequestsGetTheSameEnvelope) {
  const std::string options = kKaspBytes;
  // Here decoding itself fails, so the channel's decode error handler answers and the request
  // handler never runs. In the first case 81 announces options but 0D 00, an empty map, follows
  // where a list is due; in the third, a response's options field holds another response.
  const struct {
    const char* name;
    const std::string& channel;
    Bytes request;
    const char* text;
  } cases[] = {
      {"options payload not a list", kInitializeApp,
       Hex("0C 02 07 01 61 81 0D 00"), "bad variant access"},
      {"options list too short", kInitializeApp,
       Hex("0C 02 07 01 61 81 0C 01 07 01 6B"),
       "CoreFirebaseOptions needs a list of 14 elements, got 1."},
      {"response holding a response", kDelete,
       Hex("0C 01 82 0C 04 07 01 6E 82 0C 04 07 01 6E " + options +
           " 00 0D 00 00 0D 00"),
       "Bad any_cast"},
      {"options not a list", kSetDataCollection, Hex("81 07 00"),
       "bad variant access"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Reply(c.channel, c.request), ErrorReply(c.text)) << c.name;
  }
  EXPECT_TRUE(api_.calls.empty());
}

TEST_F(HostApiTest, InitializeCoreAndOptionsFromResourceIgnoreTheRequest) {
  const Bytes requests[] = {
      Hex(""),             // no bytes at all
      Hex("03 01"),        // truncated integer
      Hex("81 0D 00"),     // options that cannot be decoded
      Hex("0C 05 FF FF"),  // list shorter than declared
  };
  // Output printed while these requests are handled is captured and dropped, not checked.
  testing::internal::CaptureStderr();
  for (const Bytes& request : requests) {
    EXPECT_EQ(Reply(kInitializeCore, request), Hex("0C 01 0C 00"));
    EXPECT_EQ(Reply(kOptionsFromResource, request),
              Hex(std::string("0C 01 ") + kKaspBytes));
  }
  testing::internal::GetCapturedStderr();
  // Two operations for each of the four requests make eight calls: the undecodable ones reach the
  // operation as well.
  EXPECT_EQ(api_.calls.size(), 2 * std::size(requests));
}

TEST_F(HostApiTest, OperationErrorsAreSentAsCodeMessageDetails) {
  api_.mode = FakeApi::Mode::kAnswerError;
  // The same three values as the fake's error, in the order code, message, details.
  const Bytes expected =
      Encode(List({"test-code", "test message", int32_t{7}}));
  EXPECT_EQ(Reply(kInitializeApp, Encode(List({"a", CustomValue(Kasp())}))),
            expected);
  EXPECT_EQ(Reply(kInitializeCore, Hex("00")), expected);
  EXPECT_EQ(Reply(kOptionsFromResource, Hex("00")), expected);
  EXPECT_EQ(Reply(kSetDataCollection, Encode(List({"a", true}))), expected);
  EXPECT_EQ(Reply(kDelete, Encode(List({"a"}))), expected);
}

TEST_F(HostApiTest, RaisedErrorsAnswerOnceWithTheirText) {
  const Bytes delete_request = Encode(List({"a"}));
  api_.mode = FakeApi::Mode::kThrow;
  // The raised error leaves the operation with no answer sent, so the guard around the handler
  // sends its text.
  EXPECT_EQ(Reply(kDelete, delete_request), ErrorReply("boom"));
  EXPECT_EQ(Reply(kInitializeCore, Hex("00")), ErrorReply("boom"));
  // Answered before the error: the answer stands and nothing follows it,
  // not even a second answer that the messenger would refuse with a line.
  api_.mode = FakeApi::Mode::kAnswerThenThrow;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Reply(kDelete, delete_request), Hex("0C 01 00"));
  EXPECT_EQ(Reply(kInitializeCore, Hex("00")), Hex("0C 01 0C 00"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(HostApiTest, ResultCallableAnswersLaterFromAnotherThread) {
  api_.mode = FakeApi::Mode::kKeep;
  // Uses Exchange because Reply would fail without an answer.
  EXPECT_TRUE(Exchange(kDelete, Encode(List({"a"}))).empty());
  EXPECT_EQ(CorvaneTestGetUnansweredMessageCount(engine_), 1);

  // Declared in the test and sent with AppSend directly, so it is still there to collect the reply
  // that comes later.
  AppReplies replies;
  ASSERT_TRUE(AppSend(engine_, kInitializeCore, Hex("00"), &replies));
  CorvaneTestRunPendingTasks();
  // The callable of the InitializeCore request, which has replaced the one kept for Delete.
  std::function<void()> answer = api_.kept;
  ASSERT_TRUE(answer);
  // Joined at once, so the first answer is complete before the second call below and the two never
  // race.
  std::thread([&answer] { answer(); }).join();
  // A second call of the same result callable sends nothing more, and the
  // messenger is not asked to.
  testing::internal::CaptureStderr();
  answer();
  // Runs the loop again before the replies are read, so that a second reply, had one been sent,
  // would be counted.
  CorvaneTestRunPendingTasks();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(replies.replies, std::vector<Bytes>{Hex("0C 01 0C 00")});
}

}  // namespace
}  // namespace firebase_core_windows
