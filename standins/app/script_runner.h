#ifndef STANDINS_APP_SCRIPT_RUNNER_H_
#define STANDINS_APP_SCRIPT_RUNNER_H_

// Script mode of the application stand-in: sends a file of requests to the
// host one at a time, in order, and writes what came back.
//
// Request file, one request per line:
//
//   # comment lines and blank lines are skipped
//   <channel> <hex bytes>
//
// where no hex bytes at all means an absent message (what the Dart side
// sends for an operation without arguments). Reply file, one line per
// request, in request order: the reply as hex, or "no reply" when none came
// within the timeout, "refused" when the host had no handler for the
// channel, "empty reply" for an answer without bytes, or "bad request line"
// for a line that is not of the form above.
//
// A request waits for its reply or its timeout before the next one is sent;
// a reply that comes after its timeout is counted as late and not written.
// The files are streamed, so memory stays flat however long the script.
// Platform-neutral; runs on the thread that delivers the replies.

#include <stdint.h>

#include <functional>
#include <istream>
#include <ostream>
#include <set>
#include <string>

#include "standins/app/host_api_client.h"

namespace corvane_app {

class ScriptRunner {
 public:
  struct Counts {
    uint64_t requests = 0;   // Lines that were requests (sent or not).
    uint64_t replies = 0;    // Replies in time.
    uint64_t no_reply = 0;   // Timed out.
    uint64_t late = 0;       // Replies after their timeout.
    uint64_t refused = 0;    // Sends the host refused.
    uint64_t bad_lines = 0;  // Lines that were not requests.
  };

  // `continue_later` must arrange one later call of Continue() on this
  // thread; the runner asks for it every few requests so that the thread's
  // other work keeps running during a long script. `on_done` runs once,
  // after the last reply line was written and flushed.
  // `clock` gives the time in milliseconds of any steady clock.
  ScriptRunner(SendFunction send, std::function<uint64_t()> clock,
               std::istream* requests, std::ostream* replies,
               uint64_t timeout_ms, std::function<void()> continue_later,
               std::function<void()> on_done);

  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  void Start();
  // Sends the next request (see continue_later).
  void Continue();
  // Call now and then: gives up on a request whose time is over.
  void CheckTimeout();

  bool done() const { return done_; }
  const Counts& counts() const { return counts_; }
  // Names of the apps that successful InitializeApp replies described.
  const std::set<std::string>& described_apps() const {
    return described_apps_;
  }

 private:
  // Sends requests until one is waiting for its reply or the file ends.
  void SendNext();
  void OnReply(uint64_t sequence, const uint8_t* data, size_t size);
  void WriteLine(const std::string& line);
  void Finish();

  SendFunction send_;
  std::function<uint64_t()> clock_;
  std::istream* requests_;
  std::ostream* replies_;
  uint64_t timeout_ms_;
  std::function<void()> continue_later_;
  std::function<void()> on_done_;
  Counts counts_;
  std::set<std::string> described_apps_;
  // The request waiting for its reply: its number and channel and when it
  // was sent.
  uint64_t sequence_ = 0;
  bool waiting_ = false;
  std::string waiting_channel_;
  uint64_t sent_at_ms_ = 0;
  bool continue_pending_ = false;
  bool done_ = false;
};

}  // namespace corvane_app

#endif  // STANDINS_APP_SCRIPT_RUNNER_H_
