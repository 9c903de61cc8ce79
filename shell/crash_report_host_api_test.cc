#include "shell/crash_report_host_api.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "flutter/binary_messenger_impl.h"
#include "flutter/encodable_value.h"
#include "flutter/standard_message_codec.h"
#include "standins/engine/test_control.h"

namespace {

using corvane_test::AppReplies;
using corvane_test::AppSend;
using flutter::EncodableValue;
using flutter::EncodableValueList;
using flutter::EncodableValueMap;

using Bytes = std::vector<uint8_t>;

// Spelled out as the application spells them.
const std::string kPrefix = "dev.corvane.host.CrashReportHostApi.";
const std::string kPending = kPrefix + "pendingReports";
const std::string kSetConsent = kPrefix + "setConsent";
const std::string kSendNow = kPrefix + "sendNow";
const std::string kSent = kPrefix + "sentReports";

const flutter::StandardMessageCodec& Codec() {
  return flutter::StandardMessageCodec::ForSerializer();
}

// Comparing encoded bytes also checks integer widths: the standard codec writes 32-bit and 64-bit
// integers under different type bytes, so an expected time or size must be an int64_t.
Bytes Encode(const EncodableValue& value) { return *Codec().Encode(value); }

EncodableValue List(EncodableValueList elements) {
  return EncodableValue(std::move(elements));
}

// The map is ordered by key, so the order in which a test writes the entries does not change the
// encoded bytes.
EncodableValue Map(EncodableValueMap entries) {
  return EncodableValue(std::move(entries));
}

// The default-constructed last element encodes as null, the place of the error details.
EncodableValue Error(const std::string& text) {
  return List(
      {EncodableValue(text), EncodableValue("Error"), EncodableValue()});
}

class FakeApi : public CrashReportHostApi {
 public:
  std::vector<CrashDumpFile> pending;
  std::vector<SentCrashReport> sent;
  std::vector<std::string> calls;
  bool store_fails = false;
  bool started = true;

  std::vector<CrashDumpFile> PendingReports() override {
    calls.push_back("PendingReports");
    return pending;
  }
  bool SetConsent(bool send, std::string* error) override {
    // The argument is part of the record, so a test can tell a yes from a no. The call is recorded
    // before the made-up failure is considered.
    calls.push_back(std::string("SetConsent ") + (send ? "true" : "false"));
    if (store_fails) *error = "made-up registry failure";
    return !store_fails;
  }
  bool SendNow() override {
    calls.push_back("SendNow");
    return started;
  }
  std::vector<SentCrashReport> SentReports() override {
    calls.push_back("SentReports");
    return sent;
  }
};

class CrashReportHostApiTest : public testing::Test {
 protected:
  void SetUp() override {
    engine_ = CorvaneTestCreateBareEngine();
    handle_ = FlutterDesktopEngineGetMessenger(engine_);
    messenger_ = std::make_unique<flutter::BinaryMessengerImpl>(handle_);
    CrashReportHostApi::InstallHandlers(messenger_.get(), &api_);
  }
  void TearDown() override {
    // The wrapper holds the handlers that the engine's callbacks lead to, so it must still exist
    // while the engine is being destroyed.
    FlutterDesktopEngineDestroy(engine_);
    messenger_.reset();
  }

  // The one reply to `request` on `channel`.
  Bytes Call(const std::string& channel, const Bytes& request) {
    AppReplies replies;
    EXPECT_TRUE(AppSend(engine_, channel, request, &replies)) << channel;
    // Run before the replies are counted, so that a reply delivered by a queued task is counted
    // too.
    CorvaneTestRunPendingTasks();
    EXPECT_EQ(replies.replies.size(), 1u) << channel;
    // EXPECT_EQ does not end the test, so an absent reply must not be indexed; the empty bytes
    // then fail the caller's comparison as well.
    return replies.replies.empty() ? Bytes() : replies.replies[0];
  }
  Bytes Call(const std::string& channel, const EncodableValue& request) {
    return Call(channel, Encode(request));
  }

  FlutterDesktopEngineRef engine_ = nullptr;
  FlutterDesktopMessengerRef handle_ = nullptr;
  std::unique_ptr<flutter::BinaryMessengerImpl> messenger_;
  FakeApi api_;
};

TEST_F(CrashReportHostApiTest, InstallsTheFourChannelsAndRemovesThem) {
  for (const std::string& channel : {kPending, kSetConsent, kSendNow, kSent}) {
    EXPECT_TRUE(CorvaneTestHasChannelCallback(handle_, channel.c_str()))
        << channel;
  }
  // The null API must clear each channel that the first installation set, hence the same list in
  // both loops.
  CrashReportHostApi::InstallHandlers(messenger_.get(), nullptr);
  for (const std::string& channel : {kPending, kSetConsent, kSendNow, kSent}) {
    EXPECT_FALSE(CorvaneTestHasChannelCallback(handle_, channel.c_str()))
        << channel;
  }
}

TEST_F(CrashReportHostApiTest, ListsTheWaitingAndTheSentReports) {
  // Times go in as seconds and must come out as milliseconds: 1800000000 becomes 1800000000000.
  api_.pending = {{"corvane-20270115-075900-11.dmp", 1800000000, 123456},
                  {"corvane-20270115-075901-12.dmp", 1800000001, 7}};
  // The middle entry's time cannot be parsed, and the reply must leave out that entry alone. The
  // id "-" is no reason to drop an entry and is passed on as it is.
  api_.sent = {{"2027-01-15T08:00:00Z", "corvane-1.dmp", "report-1"},
               {"not a time", "corvane-2.dmp", "dropped"},
               {"2027-01-15T08:00:01Z", "corvane-3.dmp", "-"}};
  EncodableValue no_arguments = List({});
  const Bytes pending_reply = Encode(List({List({
      Map({{EncodableValue("file"),
            EncodableValue("corvane-20270115-075900-11.dmp")},
           {EncodableValue("time"), EncodableValue(int64_t{1800000000000})},
           {EncodableValue("size"), EncodableValue(int64_t{123456})}}),
      Map({{EncodableValue("file"),
            EncodableValue("corvane-20270115-075901-12.dmp")},
           {EncodableValue("time"), EncodableValue(int64_t{1800000001000})},
           {EncodableValue("size"), EncodableValue(int64_t{7})}}),
  })}));
  EXPECT_EQ(Call(kPending, no_arguments), pending_reply);
  const Bytes sent_reply = Encode(List({List({
      Map({{EncodableValue("file"), EncodableValue("corvane-1.dmp")},
           {EncodableValue("time"), EncodableValue(int64_t{1800000000000})},
           {EncodableValue("id"), EncodableValue("report-1")}}),
      Map({{EncodableValue("file"), EncodableValue("corvane-3.dmp")},
           {EncodableValue("time"), EncodableValue(int64_t{1800000001000})},
           {EncodableValue("id"), EncodableValue("-")}}),
  })}));
  EXPECT_EQ(Call(kSent, no_arguments), sent_reply);
  api_.pending.clear();
  // No dumps still means a result: the reply is a list holding an empty list, not an empty list.
  EXPECT_EQ(Call(kPending, no_arguments), Encode(List({List({})})));
  // Requests that are not looked at may be anything, even undecodable.
  EXPECT_EQ(Call(kSent, Bytes{0xff, 0x01}), sent_reply);
}

TEST_F(CrashReportHostApiTest, TakesTheAnswerAndStartsSending) {
  struct Case {
    const char* what;
    Bytes request;
    EncodableValue reply;
    const char* call;  // Null: the API is not called.
  } cases[] = {
      {"yes", *Codec().Encode(List({EncodableValue(true)})),
       List({EncodableValue()}), "SetConsent true"},
      {"no", *Codec().Encode(List({EncodableValue(false)})),
       List({EncodableValue()}), "SetConsent false"},
      {"null", *Codec().Encode(List({EncodableValue()})),
       Error("send_arg unexpectedly null."), nullptr},
      {"no argument", *Codec().Encode(List({})),
       Error("send_arg unexpectedly null."), nullptr},
      {"a text", *Codec().Encode(List({EncodableValue("yes")})),
       Error("bad variant access"), nullptr},
      {"not a list", *Codec().Encode(EncodableValue(true)),
       Error("bad variant access"), nullptr},
  };
  // Each case starts with an empty record, so the count shows whether this request reached the
  // API: once for a bool, not at all for a request that is refused.
  for (const Case& c : cases) {
    api_.calls.clear();
    EXPECT_EQ(Call(kSetConsent, c.request), Encode(c.reply)) << c.what;
    EXPECT_EQ(api_.calls.size(), c.call ? 1u : 0u) << c.what;
    if (c.call && !api_.calls.empty()) {
      EXPECT_EQ(api_.calls[0], c.call);
    }
  }
  // The API is reached this time, and its own error text must arrive as the first element of the
  // error reply.
  api_.store_fails = true;
  EXPECT_EQ(Call(kSetConsent, List({EncodableValue(true)})),
            Encode(Error("made-up registry failure")));

  EXPECT_EQ(Call(kSendNow, List({})), Encode(List({EncodableValue(true)})));
  // A send that did not start is an ordinary result, [false], and not an error reply.
  api_.started = false;
  EXPECT_EQ(Call(kSendNow, List({})), Encode(List({EncodableValue(false)})));
}

// The leap day case is 951782400 for the start of 2000-02-29 plus 86399 seconds. The refused texts
// include one of the right shape that names no real day, February 30, and one with a character
// after the Z.
TEST(CrashReportTimeTest, ReadsTheTimesOfSentLog) {
  struct Case {
    const char* text;
    bool ok;
    int64_t seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", true, 0},
      {"2000-02-29T23:59:59Z", true, 951868799},
      {"2027-01-15T08:00:00Z", true, 1800000000},
      {"2027-02-30T08:00:00Z", false, 0},
      {"2027-01-15T08:00:00", false, 0},
      {"2027-01-15 08:00:00Z", false, 0},
      {"2027-01-15T08:00:00Zx", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that a parser that returns true without storing anything fails even for
    // 1970, where 0 is expected.
    int64_t seconds = -1;
    EXPECT_EQ(ParseUtcTime(c.text, &seconds), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(seconds, c.seconds) << c.text;
    }
  }
}

}  // namespace
