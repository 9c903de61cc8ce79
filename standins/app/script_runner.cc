/*
 * Works through a request script with at most one request outstanding. SendNext is the loop that
 * the entry points and the reply handler come back to, and it returns at once while a request is
 * waiting, a continuation is pending or the run is done. A sequence number ties each reply
 * callback to its request, which is how late replies are told from current ones.
 */
#include "standins/app/script_runner.h"

#include <utility>
#include <vector>

#include "standins/app/hex_text.h"
#include "standins/app/host_api_messages.h"

namespace corvane_app {
namespace {

// Requests handled before the runner lets the thread do other work.
constexpr uint64_t kRequestsPerTurn = 64;

// Splits "<channel> <hex>" (the hex part may be missing); false when the
// line is not of that form.
bool ParseRequestLine(const std::string& line, std::string* channel,
                      std::vector<uint8_t>* bytes) {
  // Without a blank, find returns npos and substr takes the whole line as the channel.
  size_t blank = line.find(' ');
  *channel = line.substr(0, blank);
  std::string hex = blank == std::string::npos ? "" : line.substr(blank + 1);
  return !channel->empty() && ParseHex(hex, bytes);
}

}  // namespace

ScriptRunner::ScriptRunner(SendFunction send, std::function<uint64_t()> clock,
                           std::istream* requests, std::ostream* replies,
                           uint64_t timeout_ms,
                           std::function<void()> continue_later,
                           std::function<void()> on_done)
    : send_(std::move(send)),
      clock_(std::move(clock)),
      requests_(requests),
      replies_(replies),
      timeout_ms_(timeout_ms),
      continue_later_(std::move(continue_later)),
      on_done_(std::move(on_done)) {}

void ScriptRunner::Start() { SendNext(); }

void ScriptRunner::Continue() {
  continue_pending_ = false;
  SendNext();
}

void ScriptRunner::CheckTimeout() {
  // A request sent at 1000 with a timeout of 100 is kept at 1099 and given up at 1100.
  if (!waiting_ || clock_() - sent_at_ms_ < timeout_ms_) return;
  waiting_ = false;
  ++counts_.no_reply;
  WriteLine("no reply");
  SendNext();
}

void ScriptRunner::SendNext() {
  if (done_ || waiting_ || continue_pending_) return;
  std::string line;
  std::string channel;
  std::vector<uint8_t> bytes;
  uint64_t handled = 0;
  while (!waiting_) {
    // Counts passes, not requests, so long stretches of comments or bad lines yield too. The check
    // comes before getline, so no line is lost by returning here.
    if (handled++ == kRequestsPerTurn) {
      continue_pending_ = true;
      continue_later_();
      return;
    }
    if (!std::getline(*requests_, line)) {
      Finish();
      return;
    }
    // getline removes only the newline, so a CRLF script would otherwise leave a carriage return
    // on each line and blank lines would not look empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (!ParseRequestLine(line, &channel, &bytes)) {
      ++counts_.bad_lines;
      WriteLine("bad request line");
      continue;
    }
    ++counts_.requests;
    uint64_t sequence = ++sequence_;
    // Set before send_, because OnReply counts a reply as late whenever waiting_ is false.
    waiting_ = true;
    waiting_channel_ = channel;
    sent_at_ms_ = clock_();
    // The callback holds this, so the runner must outlive any reply still to come.
    bool sent = send_(channel, bytes.empty() ? nullptr : &bytes,
                      [this, sequence](const uint8_t* data, size_t size) {
                        OnReply(sequence, data, size);
                      });
    if (!sent) {
      waiting_ = false;
      ++counts_.refused;
      WriteLine("refused");
    }
  }
}

void ScriptRunner::OnReply(uint64_t sequence, const uint8_t* data,
                           size_t size) {
  // If request 1 timed out and request 2 is out, a reply to 1 fails the sequence test. A second
  // reply to a settled request also ends here.
  if (!waiting_ || sequence != sequence_) {
    ++counts_.late;
    return;
  }
  waiting_ = false;
  ++counts_.replies;
  if (waiting_channel_ == kInitializeAppChannel) {
    HostReply reply;
    AppDescription app;
    std::string error;
    if (ParseHostReply(data, size, &reply, &error) && reply.ok &&
        ParseAppDescription(reply.result, &app, &error)) {
      described_apps_.insert(app.name);
    }
  }
  WriteLine(size == 0 ? "empty reply" : ToHex(data, size));
  // Each reply enters SendNext afresh with its pass count at zero, so that limit alone would not
  // yield in a script of answered requests. Every 64th sequence number yields here instead.
  if (sequence_ % kRequestsPerTurn == 0) {
    continue_pending_ = true;
    continue_later_();
  } else {
    SendNext();
  }
}

void ScriptRunner::WriteLine(const std::string& line) {
  *replies_ << line << '\n';
}

void ScriptRunner::Finish() {
  // Flushed before on_done_ runs, so the callback can already use the complete output.
  replies_->flush();
  done_ = true;
  if (on_done_) on_done_();
}

}  // namespace corvane_app
