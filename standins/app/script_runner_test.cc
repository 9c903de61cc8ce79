/*
 * Tests ScriptRunner against an in-memory host and a hand-set clock, so replies, timeouts and
 * yields happen only when a test causes them. Run starts a script over string streams, the fake
 * host queues each request it accepts, and Answer replies to the oldest one, which normally makes
 * the runner send the next. Requests for a continuation are merely counted, which leaves calling
 * Continue to the test.
 */
#include "standins/app/script_runner.h"

#include <deque>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "standins/app/hex_text.h"

namespace corvane_app {
namespace {

// A host that records each request and answers when the test says so.
class FakeHost {
 public:
  struct Request {
    std::string channel;
    // Kept apart from hex, which is empty both for an absent message and for one without bytes.
    bool absent;
    std::string hex;
    ReplyFunction reply;
  };

  SendFunction Sender() {
    return [this](const std::string& channel, const std::vector<uint8_t>* bytes,
                  ReplyFunction reply) {
      // Refused before it is recorded, so this request never appears in the queue.
      if (channel == "refusing") return false;
      requests.push_back({channel, bytes == nullptr, bytes ? ToHex(*bytes) : "",
                          std::move(reply)});
      return true;
    };
  }

  std::deque<Request> requests;
  // Milliseconds; time stands still unless a test moves it.
  uint64_t now = 1000;
};

class ScriptRunnerTest : public ::testing::Test {
 protected:
  void Run(const std::string& script, uint64_t timeout_ms = 100) {
    input_.str(script);
    runner_ = std::make_unique<ScriptRunner>(
        host_.Sender(), [this] { return host_.now; }, &input_, &output_,
        timeout_ms, [this] { ++continues_; }, [this] { ++done_; });
    runner_->Start();
  }

  // Answers the oldest unanswered request.
  void Answer(const std::string& hex) {
    ASSERT_FALSE(host_.requests.empty());
    // Taken off the queue before replying, because the reply can push the next request onto the
    // same deque before it returns.
    FakeHost::Request request = std::move(host_.requests.front());
    host_.requests.pop_front();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ParseHex(hex, &bytes));
    request.reply(bytes.empty() ? nullptr : bytes.data(), bytes.size());
  }

  FakeHost host_;
  std::istringstream input_;
  std::ostringstream output_;
  // Declared after the host and the streams, so it is destroyed before them; it keeps plain
  // pointers to both streams.
  std::unique_ptr<ScriptRunner> runner_;
  int continues_ = 0;
  int done_ = 0;
};

TEST_F(ScriptRunnerTest, SendsInOrderOneAtATimeAndWritesEachAnswer) {
  Run("# a comment\n\nchannel.a 0c00\r\nchannel.b\nrefusing 00\nnot-hex zz\n"
      "channel.c 01\n");
  ASSERT_EQ(host_.requests.size(), 1u);
  EXPECT_EQ(host_.requests[0].channel, "channel.a");
  EXPECT_EQ(host_.requests[0].hex, "0c00");
  Answer("0c0100");
  ASSERT_EQ(host_.requests.size(), 1u);
  EXPECT_EQ(host_.requests[0].channel, "channel.b");
  EXPECT_TRUE(host_.requests[0].absent);
  // This one answer carries the runner past the refused and the malformed line, neither of which
  // waits for a reply, to channel.c.
  Answer("");
  ASSERT_EQ(host_.requests.size(), 1u);
  EXPECT_EQ(host_.requests[0].channel, "channel.c");
  Answer("0c01 0c00");
  EXPECT_TRUE(runner_->done());
  EXPECT_EQ(done_, 1);
  EXPECT_EQ(output_.str(),
            "0c0100\nempty reply\nrefused\nbad request line\n0c010c00\n");
  const ScriptRunner::Counts& counts = runner_->counts();
  // The two answered channels, the refused one and channel.c; the malformed line is not a request.
  EXPECT_EQ(counts.requests, 4u);
  EXPECT_EQ(counts.replies, 3u);
  EXPECT_EQ(counts.refused, 1u);
  EXPECT_EQ(counts.bad_lines, 1u);
}

TEST_F(ScriptRunnerTest, GivesUpAfterTheTimeoutAndCountsALateReplyOnly) {
  Run("channel.a 00\nchannel.b 00\n", 100);
  runner_->CheckTimeout();
  EXPECT_EQ(host_.requests.size(), 1u);  // Not yet over.
  // Now exactly 100 ms after the send, which is already enough to time out.
  host_.now += 100;
  runner_->CheckTimeout();
  ASSERT_EQ(host_.requests.size(), 2u);
  // The fake host does not know about timeouts, so the abandoned request is still at the front.
  Answer("0c0100");  // The first one's, late.
  EXPECT_FALSE(runner_->done());
  Answer("0c0101");
  EXPECT_TRUE(runner_->done());
  EXPECT_EQ(output_.str(), "no reply\n0c0101\n");
  EXPECT_EQ(runner_->counts().no_reply, 1u);
  EXPECT_EQ(runner_->counts().late, 1u);
  EXPECT_EQ(runner_->counts().replies, 1u);
}

TEST_F(ScriptRunnerTest, YieldsToTheThreadEveryFewRequests) {
  std::string script;
  // With 64 requests per turn, the runner yields after replies 64, 128 and 192.
  for (int i = 0; i < 200; ++i) script += "channel.a 00\n";
  Run(script);
  int answered = 0;
  while (!runner_->done()) {
    if (host_.requests.empty()) {
      // An empty queue in an unfinished run must mean that the runner yielded; without this check
      // a stalled runner would loop here forever.
      ASSERT_GT(continues_, 0);
      --continues_;
      runner_->Continue();
      continue;
    }
    Answer("0c0100");
    ++answered;
  }
  EXPECT_EQ(answered, 200);
  EXPECT_EQ(continues_, 0);
}

TEST_F(ScriptRunnerTest, RemembersTheAppsThatInitializeAppDescribed) {
  // A well-formed description of app "n" and an error envelope.
  Run(std::string("dev.flutter.pigeon.firebase_core_platform_interface."
                  "FirebaseCoreHostApi.initializeApp 00\n") +
      "dev.flutter.pigeon.firebase_core_platform_interface."
      "FirebaseCoreHostApi.initializeApp 00\n");
  Answer(
      "0c01820c0407016e810c0e07016b070161070173070170"
      "00000000000000000000000d00");
  Answer(
      "0c030701780705"
      "4572726f72"
      "00");
  // Both replies answer the same channel, but the error adds no name.
  EXPECT_EQ(runner_->described_apps(), std::set<std::string>({"n"}));
}

}  // namespace
}  // namespace corvane_app
