/*
 * Runs FirebaseStartup against a fake host that queues each request until the test answers it.
 * Answer() encodes a reply and hands it over, which either ends the exchange or makes the startup
 * send its next request. Requests, state, apps and printed lines are then compared, for the full
 * run and for failures at either of the two requests.
 */
#include "standins/app/firebase_startup.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "standins/app/hex_text.h"

namespace corvane_app {
namespace {

struct Sent {
  std::string channel;
  std::vector<uint8_t> bytes;
  // Keeps a null message apart from one with zero bytes, which would look the same in the copied
  // bytes.
  bool absent;
  ReplyFunction reply;
};

class FirebaseStartupTest : public ::testing::Test {
 protected:
  // Sets just the four required options, so the other ten stay absent and do not show up in the
  // expected lines. The startup is built here but not started.
  FirebaseStartupTest() {
    options_.fields[0] = "test-api-key-1";
    options_.fields[1] = "test-app-id-1";
    options_.fields[2] = "test-sender-1";
    options_.fields[3] = "test-project-1";
    startup_ = std::make_unique<FirebaseStartup>(
        [this](const std::string& channel, const std::vector<uint8_t>* bytes,
               ReplyFunction reply) {
          if (refuse_) return false;
          // The bytes are copied because the test looks at them after the send has returned.
          sent_.push_back({channel, bytes ? *bytes : std::vector<uint8_t>(),
                           bytes == nullptr, std::move(reply)});
          return true;
        },
        [this](const std::string& line) { lines_.push_back(line); },
        "[DEFAULT]", options_, [this] { ++changes_; });
  }

  void Answer(const WireValue& reply) {
    ASSERT_FALSE(sent_.empty());
    Sent sent = std::move(sent_.front());
    // Popped before the reply runs, since the reply to InitializeCore queues the InitializeApp
    // request here.
    sent_.pop_front();
    std::vector<uint8_t> bytes = EncodeMessage(reply);
    sent.reply(bytes.data(), bytes.size());
  }

  AppDescription Described(const std::string& name) {
    AppDescription app;
    app.name = name;
    app.options = options_;
    return app;
  }

  FirebaseOptions options_;
  bool refuse_ = false;
  std::deque<Sent> sent_;
  std::vector<std::string> lines_;
  int changes_ = 0;
  std::unique_ptr<FirebaseStartup> startup_;
};

TEST_F(FirebaseStartupTest, InitializesTheCoreThenTheApp) {
  startup_->Start();
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].channel, kInitializeCoreChannel);
  // InitializeCore takes no arguments and is sent as an absent message, not as an empty list.
  EXPECT_TRUE(sent_[0].absent);
  // The host lists "b" only, so the app of InitializeApp is new and must be added after it.
  Answer(SuccessReply(WireValue::List({Described("b").ToWire()})));
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].channel, kInitializeAppChannel);
  // Compared as hexadecimal text so that a mismatch prints readable bytes.
  EXPECT_EQ(ToHex(sent_[0].bytes),
            ToHex(EncodeMessage(InitializeAppRequest("[DEFAULT]", options_))));
  EXPECT_EQ(startup_->state(), FirebaseStartup::State::kWaiting);
  Answer(SuccessReply(Described("[DEFAULT]").ToWire()));
  EXPECT_EQ(startup_->state(), FirebaseStartup::State::kDone);
  EXPECT_EQ(startup_->created_app(), "[DEFAULT]");
  ASSERT_EQ(startup_->apps().size(), 2u);
  EXPECT_EQ(startup_->apps()[0].name, "b");
  EXPECT_EQ(startup_->apps()[1].name, "[DEFAULT]");
  // One call for each of the two replies is the least allowed; more would also pass.
  EXPECT_GE(changes_, 2);
  const std::vector<std::string> kExpected = {
      "InitializeCore: ok, 1 app",
      "  app \"b\" options: api_key=\"test-api-key-1\" "
      "app_id=\"test-app-id-1\" messaging_sender_id=\"test-sender-1\" "
      "project_id=\"test-project-1\"",
      "  app \"b\" plugin values: {}",
      "InitializeApp \"[DEFAULT]\": ok, app \"[DEFAULT]\"",
      "  app \"[DEFAULT]\" options: api_key=\"test-api-key-1\" "
      "app_id=\"test-app-id-1\" messaging_sender_id=\"test-sender-1\" "
      "project_id=\"test-project-1\"",
      "  app \"[DEFAULT]\" plugin values: {}",
  };
  EXPECT_EQ(lines_, kExpected);
}

TEST_F(FirebaseStartupTest, ReportsFailuresAndStops) {
  struct Case {
    const char* name;
    bool refuse;
    WireValue core_reply;
    const char* line;
  };
  // The last case is a well-formed success envelope whose result has the wrong type, so it passes
  // the envelope check and fails on the content.
  const Case kCases[] = {
      {"refused", true, WireValue(),
       "InitializeCore: refused, the host has no handler for it"},
      {"error", false, ErrorReply("no-core", "The core is away."),
       "InitializeCore: error \"no-core\": The core is away."},
      {"not a list", false, SuccessReply(WireValue::Int32(1)),
       "InitializeCore: result is not a list: 1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    lines_.clear();
    sent_.clear();
    refuse_ = c.refuse;
    // Each case needs a fresh object, as the one before has ended in kFailed. The null on_change
    // also requires that a failure is reported without calling an empty function, which would
    // throw.
    startup_ = std::make_unique<FirebaseStartup>(
        [this](const std::string& channel, const std::vector<uint8_t>* bytes,
               ReplyFunction reply) {
          if (refuse_) return false;
          sent_.push_back({channel, {}, bytes == nullptr, std::move(reply)});
          return true;
        },
        [this](const std::string& line) { lines_.push_back(line); },
        "[DEFAULT]", options_, nullptr);
    startup_->Start();
    // After a refusal nothing is queued, so there is no request to answer.
    if (!c.refuse) Answer(c.core_reply);
    EXPECT_EQ(startup_->state(), FirebaseStartup::State::kFailed);
    // A failed InitializeCore must not be followed by InitializeApp.
    EXPECT_TRUE(sent_.empty());
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], c.line);
    EXPECT_EQ(startup_->problems(), lines_);
  }
}

TEST_F(FirebaseStartupTest, AnInitializeAppErrorIsShownWithItsCode) {
  startup_->Start();
  // The core succeeds with no apps, so the failure can only come from InitializeApp.
  Answer(SuccessReply(WireValue::List({})));
  Answer(ErrorReply("missing-options", "API key missing."));
  EXPECT_EQ(startup_->state(), FirebaseStartup::State::kFailed);
  EXPECT_EQ(lines_.back(),
            "InitializeApp \"[DEFAULT]\": error \"missing-options\": API key "
            "missing.");
  EXPECT_TRUE(startup_->created_app().empty());
}

}  // namespace
}  // namespace corvane_app
