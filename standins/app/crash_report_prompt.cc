/*
 * Asks the host about waiting crash reports and passes on a preset answer, as a chain of
 * asynchronous calls. Start sends pendingReports, OnPending handles its result and may send
 * setConsent, and a yes leads on to sendNow. Each step is sent from the reply handler of the one
 * before it, and every end of the chain, failures included, goes through Finish. The handlers
 * capture this, so the object must outlive any reply still due.
 */
#include "standins/app/crash_report_prompt.h"

#include <utility>
#include <vector>

#include "standins/app/wire_value.h"

namespace corvane_app {
namespace {

constexpr char kPrefix[] = "dev.corvane.host.CrashReportHostApi.";

}  // namespace

CrashReportPrompt::CrashReportPrompt(SendFunction send, PrintFunction print,
                                     Answer answer,
                                     std::function<void()> on_change)
    : send_(std::move(send)),
      print_(std::move(print)),
      answer_(answer),
      on_change_(std::move(on_change)) {}

void CrashReportPrompt::Start() {
  if (!Call("pendingReports", nullptr,
            [this](const WireValue& result) { OnPending(result); })) {
    Finish();
  }
}

std::string CrashReportPrompt::SummaryLine() const {
  if (waiting_ <= 0) return std::string();
  return std::to_string(waiting_) + " crash reports waiting";
}

bool CrashReportPrompt::Call(const std::string& method, const std::string* flag,
                             std::function<void(const WireValue&)> then) {
  std::vector<WireValue> arguments;
  if (flag) arguments.push_back(WireValue::Bool(*flag == "yes"));
  // A null flag sends an empty argument list, otherwise the list holds one bool. The buffer is a
  // local, so the pointer given to send_ is good only until Call returns.
  std::vector<uint8_t> bytes = EncodeMessage(WireValue::List(arguments));
  bool sent = send_(
      kPrefix + method, &bytes,
      [this, method, then](const uint8_t* data, size_t size) {
        WireValue reply;
        std::string error;
        if (!DecodeMessage(data, size, &reply, &error)) {
          print_("crash reports " + method + ": error " + error);
          Finish();
          return;
        }
        // A successful reply is a list of exactly one item, the result; any other shape is printed
        // as an error and ends the chain.
        if (!reply.is_list() || reply.items.size() != 1) {
          print_("crash reports " + method + ": error " + Describe(reply));
          Finish();
          return;
        }
        then(reply.items[0]);
      });
  // A refused send only prints here; the caller sees false and must call Finish itself.
  if (!sent) print_("crash reports " + method + ": refused");
  return sent;
}

void CrashReportPrompt::OnPending(const WireValue& result) {
  if (!result.is_list()) {
    print_("crash reports pendingReports: error " + Describe(result));
    Finish();
    return;
  }
  waiting_ = static_cast<int>(result.items.size());
  print_("crash reports waiting: " + std::to_string(waiting_));
  if (waiting_ == 0 || answer_ == Answer::kNone) {
    Finish();
    return;
  }
  const std::string flag = answer_ == Answer::kYes ? "yes" : "no";
  // The lambda copies flag because the local is gone once OnPending returns, which may be before
  // the reply.
  bool sent = Call("setConsent", &flag, [this, flag](const WireValue&) {
    print_("crash reports consent: " + flag + " stored");
    if (answer_ != Answer::kYes) {
      Finish();
      return;
    }
    bool asked = Call("sendNow", nullptr, [this](const WireValue& started) {
      print_("crash reports send started: " + Describe(started));
      Finish();
    });
    if (!asked) Finish();
  });
  if (!sent) Finish();
  // Reports the new waiting_ count without waiting for the consent reply.
  if (on_change_) on_change_();
}

void CrashReportPrompt::Finish() {
  finished_ = true;
  if (on_change_) on_change_();
}

}  // namespace corvane_app
