/*
 * Drives UpdateFlow against a scripted host and compares what was sent, printed and summarised.
 * The fake answers inside the send call itself, so the whole chain of requests has run by the time
 * Start returns and the tests need no message loop. Each case scripts answers for the operations
 * it expects to be reached.
 */
#include "standins/app/update_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "standins/app/wire_value.h"

namespace corvane_app {
namespace {

using ::testing::ElementsAre;

// Only the length is used, to cut the operation out of the channel name:
// "dev.corvane.host.UpdateHostApi.check" leaves "check".
constexpr char kPrefix[] = "dev.corvane.host.UpdateHostApi.";

// A host that answers each operation with a fixed reply, at once.
struct FakeHost {
  std::map<std::string, WireValue> replies;
  std::vector<std::string> sent;  // "<operation> <request>"
  std::vector<std::string> printed;

  // The returned function holds `this`, so the host must outlive the flow that uses it.
  SendFunction Send() {
    return [this](const std::string& channel, const std::vector<uint8_t>* bytes,
                  ReplyFunction reply) {
      std::string operation = channel.substr(std::string(kPrefix).size());
      WireValue request;
      std::string error;
      DecodeMessage(bytes->data(), bytes->size(), &request, &error);
      // Recorded before the lookup, so a request that is then refused still shows up in `sent`.
      sent.push_back(operation + " " + Describe(request));
      auto found = replies.find(operation);
      // An operation without a scripted answer counts as refused, which the flow would print as
      // "refused: no handler".
      if (found == replies.end()) return false;
      std::vector<uint8_t> answer = EncodeMessage(found->second);
      reply(answer.data(), answer.size());
      return true;
    };
  }
  PrintFunction Print() {
    return [this](const std::string& line) { printed.push_back(line); };
  }
};

// A success answer: the outer one-item list is the envelope and the map inside is the offer. The
// flow reads only the version; the link shows that other entries are passed over.
WireValue Offer() {
  return WireValue::List({WireValue::Map(
      {{WireValue::String("releaseNotesLink"),
        WireValue::String("https://example.com/n")},
       {WireValue::String("version"), WireValue::String("1.0.16.0")}})});
}

TEST(UpdateFlowTest, RunsEveryStepUpToTheLeversAndReportsEach) {
  FakeHost host;
  host.replies["lastResult"] = WireValue::List({WireValue::Map(
      {{WireValue::String("kind"), WireValue::String("failed")},
       {WireValue::String("message"), WireValue::String("msiexec 1603")},
       {WireValue::String("version"), WireValue::String("1.0.16.0")}})});
  host.replies["check"] = Offer();
  host.replies["download"] = WireValue::List({WireValue::String("1.0.16.0")});
  // An operation without a result still answers with one item, a null, which is what marks it as a
  // success.
  host.replies["install"] = WireValue::List({WireValue::Null()});
  UpdateFlow flow(host.Send(), host.Print(), UpdateStep::kInstallRestart,
                  nullptr);
  flow.Start();
  EXPECT_TRUE(flow.finished());
  EXPECT_THAT(host.sent, ElementsAre("lastResult null", "check null",
                                     "download null", "install [true]"));
  EXPECT_THAT(
      host.printed,
      ElementsAre("update last result: failed 1.0.16.0 (msiexec 1603)",
                  "update available: 1.0.16.0", "update downloaded: 1.0.16.0",
                  "update installing (restart)"));
  // The download and install lines are printed but do not enter the summary.
  EXPECT_THAT(flow.summary(),
              ElementsAre("update last result: failed 1.0.16.0 (msiexec 1603)",
                          "update available: 1.0.16.0"));
}

TEST(UpdateFlowTest, StopsAtTheFirstErrorOrAtNoUpdate) {
  FakeHost host;
  host.replies["lastResult"] = WireValue::List({WireValue::Null()});
  host.replies["check"] = Offer();
  // Three items make this an error answer, so its code and message are printed and the null
  // details are left out.
  host.replies["download"] = WireValue::List(
      {WireValue::String("update-download-failed"),
       WireValue::String("the package's signature does not verify"),
       WireValue::Null()});
  // The lever asks for an install that has no scripted answer: had the flow gone on after the
  // failed download, a "refused" line would break the expected output.
  UpdateFlow flow(host.Send(), host.Print(), UpdateStep::kInstall, nullptr);
  flow.Start();
  EXPECT_TRUE(flow.finished());
  EXPECT_THAT(
      host.printed,
      ElementsAre("update last result: none", "update available: 1.0.16.0",
                  "update download failed: update-download-failed: "
                  "the package's signature does not verify"));

  FakeHost none;
  none.replies["lastResult"] = WireValue::List({WireValue::Null()});
  // A null inside the envelope means that there is no update, which ends the flow without an
  // error. Neither download nor install is scripted, so sending one would add a line.
  none.replies["check"] = WireValue::List({WireValue::Null()});
  UpdateFlow no_update(none.Send(), none.Print(), UpdateStep::kInstall,
                       nullptr);
  no_update.Start();
  EXPECT_TRUE(no_update.finished());
  EXPECT_THAT(none.printed,
              ElementsAre("update last result: none", "update: none"));
}

TEST(UpdateFlowTest, ParsesTheLeversSteps) {
  UpdateStep step = UpdateStep::kNone;
  EXPECT_TRUE(ParseUpdateStep("install-restart", &step));
  EXPECT_EQ(step, UpdateStep::kInstallRestart);
  // Matching is exact and case-sensitive, so a capital letter or an empty text is refused.
  EXPECT_FALSE(ParseUpdateStep("Install", &step));
  EXPECT_FALSE(ParseUpdateStep("", &step));
}

}  // namespace
}  // namespace corvane_app
