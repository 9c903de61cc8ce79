/*
 * Plays the host for a CrashReportPrompt and steps through its exchange one reply at a time.
 * Make() starts a prompt whose send function decodes each request and queues it in sent_. Answer()
 * takes the oldest request and encodes a reply for it, which may make the prompt queue its next
 * request. The printed lines gather in lines_, so a test can check both what was asked and what
 * was reported.
 */
#include "standins/app/crash_report_prompt.h"

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "standins/app/wire_value.h"

namespace corvane_app {
namespace {

const std::string kPrefix = "dev.corvane.host.CrashReportHostApi.";

struct Sent {
  std::string channel;
  WireValue request;
  ReplyFunction reply;
};

class CrashReportPromptTest : public ::testing::Test {
 protected:
  void Make(CrashReportPrompt::Answer answer) {
    prompt_ = std::make_unique<CrashReportPrompt>(
        [this](const std::string& channel, const std::vector<uint8_t>* bytes,
               ReplyFunction reply) {
          // A refusal returns before the reply function is kept, because a refused send must never
          // be answered.
          if (refused_ == channel) return false;
          Sent sent{channel, WireValue(), std::move(reply)};
          std::string error;
          EXPECT_TRUE(DecodeMessage(bytes->data(), bytes->size(), &sent.request,
                                    &error))
              << error;
          // The request is only queued, since a reply must not arrive from inside the send.
          sent_.push_back(std::move(sent));
          return true;
        },
        [this](const std::string& line) { lines_.push_back(line); }, answer,
        [] {});
    prompt_->Start();
  }

  // Answers the oldest request with `reply`; returns its channel and
  // request.
  Sent Answer(const WireValue& reply) {
    // The ASSERT macros need a function returning void, so an empty queue is recorded as a failure
    // and an empty Sent is returned instead.
    EXPECT_FALSE(sent_.empty());
    if (sent_.empty()) return Sent();
    Sent sent = std::move(sent_.front());
    // Taken off the queue before the reply runs, because the reply can send the next request and
    // so append to the same queue.
    sent_.pop_front();
    std::vector<uint8_t> bytes = EncodeMessage(reply);
    sent.reply(bytes.data(), bytes.size());
    return sent;
  }

  // The dumps sit in a list inside the one-element success envelope, so a count of 0 gives [[]].
  static WireValue Pending(int count) {
    std::vector<WireValue> dumps;
    for (int i = 0; i < count; ++i) {
      dumps.push_back(WireValue::Map(
          {{WireValue::String("file"), WireValue::String("corvane-1.dmp")}}));
    }
    return WireValue::List({WireValue::List(dumps)});
  }

  std::string refused_;
  std::deque<Sent> sent_;
  std::vector<std::string> lines_;
  // Declared last and so destroyed first, while the queue and the lines its callbacks write to
  // still exist.
  std::unique_ptr<CrashReportPrompt> prompt_;
};

TEST_F(CrashReportPromptTest, GivesAYesAndAsksForTheSending) {
  Make(CrashReportPrompt::Answer::kYes);
  EXPECT_EQ(prompt_->waiting(), -1);
  Sent pending = Answer(Pending(2));
  EXPECT_EQ(pending.channel, kPrefix + "pendingReports");
  EXPECT_EQ(pending.request, WireValue::List({}));
  EXPECT_EQ(prompt_->SummaryLine(), "2 crash reports waiting");
  Sent consent = Answer(WireValue::List({WireValue::Null()}));
  EXPECT_EQ(consent.channel, kPrefix + "setConsent");
  EXPECT_EQ(consent.request, WireValue::List({WireValue::Bool(true)}));
  // The stored consent is not the end for a yes, as sendNow is still waiting for its answer.
  EXPECT_FALSE(prompt_->finished());
  Sent send = Answer(WireValue::List({WireValue::Bool(true)}));
  EXPECT_EQ(send.channel, kPrefix + "sendNow");
  EXPECT_TRUE(prompt_->finished());
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(lines_,
            (std::vector<std::string>{"crash reports waiting: 2",
                                      "crash reports consent: yes stored",
                                      "crash reports send started: true"}));
}

TEST_F(CrashReportPromptTest, AsksNothingMoreWithoutDumpsOrAnAnswerOrForANo) {
  struct Case {
    CrashReportPrompt::Answer answer;
    int waiting;
    // Counts pendingReports too, so a no with one dump makes 2: pendingReports and setConsent.
    size_t requests;  // In all.
  } cases[] = {
      {CrashReportPrompt::Answer::kYes, 0, 1},
      {CrashReportPrompt::Answer::kNone, 3, 1},
      {CrashReportPrompt::Answer::kNo, 1, 2},
  };
  for (const Case& c : cases) {
    lines_.clear();
    Make(c.answer);
    Answer(Pending(c.waiting));
    size_t requests = 1;
    // Only the no case gets in here; a yes passed on by mistake would fail the comparison with
    // false.
    while (!sent_.empty()) {
      Sent sent = Answer(WireValue::List({WireValue::Null()}));
      EXPECT_EQ(sent.request, WireValue::List({WireValue::Bool(false)}));
      ++requests;
    }
    EXPECT_EQ(requests, c.requests) << c.waiting;
    EXPECT_TRUE(prompt_->finished());
    EXPECT_EQ(prompt_->SummaryLine().empty(), c.waiting == 0);
  }
}

TEST_F(CrashReportPromptTest, SurvivesAHostWithoutTheApiOrWithErrors) {
  refused_ = kPrefix + "pendingReports";
  Make(CrashReportPrompt::Answer::kYes);
  EXPECT_TRUE(prompt_->finished());
  EXPECT_EQ(lines_,
            std::vector<std::string>{"crash reports pendingReports: refused"});

  refused_.clear();
  lines_.clear();
  Make(CrashReportPrompt::Answer::kYes);
  Answer(Pending(1));
  // Three elements make this an error envelope, where the single null of the other tests means
  // success.
  Answer(WireValue::List({WireValue::String("the answer could not be stored"),
                          WireValue::String("Error"), WireValue::Null()}));
  EXPECT_TRUE(prompt_->finished());
  // The waiting count and the error are the only lines, so sendNow was neither sent nor reported.
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[1].rfind("crash reports setConsent: error [", 0), 0u)
      << lines_[1];
}

}  // namespace
}  // namespace corvane_app
