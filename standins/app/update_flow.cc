/*
 * Walks the host's update operations as a chain of requests, each sent from the callback that
 * handles the previous answer, so at most one is outstanding. Send wraps every request and sorts
 * its answer: a one-item list carries on through on_value, anything else is printed and ends the
 * flow. The chain also ends when no update is offered or the last wanted step is reached. Each
 * ending passes through Finish.
 */
#include "standins/app/update_flow.h"

#include <utility>

#include "standins/app/wire_value.h"

namespace corvane_app {
namespace {

constexpr char kPrefix[] = "dev.corvane.host.UpdateHostApi.";

// The value of a map entry whose key is the string `key`, or null.
const WireValue* Field(const WireValue& map, const std::string& key) {
  // A value that is not a map gives null, which Text turns into an empty string, so the two can be
  // nested without checks.
  if (!map.is_map()) return nullptr;
  for (size_t i = 0; i + 1 < map.items.size(); i += 2) {
    // The type is checked as well because byte arrays keep their content in the same member as
    // strings.
    if (map.items[i].is_string() && map.items[i].bytes == key) {
      return &map.items[i + 1];
    }
  }
  return nullptr;
}

std::string Text(const WireValue* value) {
  return value && value->is_string() ? value->bytes : std::string();
}

}  // namespace

bool ParseUpdateStep(const std::string& text, UpdateStep* step) {
  if (text == "check") {
    *step = UpdateStep::kCheck;
  } else if (text == "download") {
    *step = UpdateStep::kDownload;
  } else if (text == "install") {
    *step = UpdateStep::kInstall;
  } else if (text == "install-restart") {
    *step = UpdateStep::kInstallRestart;
  } else {
    return false;
  }
  return true;
}

UpdateFlow::UpdateFlow(SendFunction send, PrintFunction print,
                       UpdateStep last_step, std::function<void()> on_progress)
    : send_(std::move(send)),
      print_(std::move(print)),
      last_step_(last_step),
      on_progress_(std::move(on_progress)) {}

void UpdateFlow::Finish() {
  // Set before the callback so that on_progress_ already sees finished() as true.
  finished_ = true;
  if (on_progress_) on_progress_();
}

// Sends one request; a success answer ([value]) goes to `on_value`, an
// error answer or none is reported and ends the flow.
void UpdateFlow::Send(const char* operation, std::vector<uint8_t> request,
                      std::function<void(const WireValue& value)> on_value) {
  std::string name = operation;
  // The callback holds `this`, so the flow must stay alive until the answer arrives. It may also
  // run before send_ returns, when the host answers at once.
  bool sent = send_(
      kPrefix + name, &request,
      [this, name, on_value](const uint8_t* data, size_t size) {
        WireValue reply;
        std::string error;
        if (!DecodeMessage(data, size, &reply, &error)) {
          print_("update " + name + " failed: undecodable answer: " + error);
          Finish();
          return;
        }
        if (reply.is_list() && reply.items.size() == 1) {
          on_value(reply.items[0]);
          return;
        }
        // An error answer is [code, message, details]; the details are not printed.
        if (reply.is_list() && reply.items.size() == 3) {
          print_("update " + name + " failed: " + Text(&reply.items[0]) + ": " +
                 Text(&reply.items[1]));
        } else {
          print_("update " + name + " failed: answer " + Describe(reply));
        }
        Finish();
      });
  if (!sent) {
    print_("update " + name + " refused: no handler");
    Finish();
  }
}

// A null last result is normal and the check still follows, whereas an error answer to lastResult
// ends the flow before any check.
void UpdateFlow::Start() {
  const std::vector<uint8_t> empty = EncodeMessage(WireValue::Null());
  // The encoded null is captured by copy because the later requests are sent after Start may have
  // returned.
  Send("lastResult", empty, [this, empty](const WireValue& result) {
    if (result.is_map()) {
      std::string kind = Text(Field(result, "kind"));
      std::string line =
          "update last result: " + kind + " " + Text(Field(result, "version"));
      if (kind != "installed") {
        line += " (" + Text(Field(result, "message")) + ")";
      }
      print_(line);
      summary_.push_back(line);
    } else {
      print_("update last result: none");
    }
    Send("check", empty, [this, empty](const WireValue& offer) {
      if (!offer.is_map()) {
        print_("update: none");
        summary_.push_back("update: none");
        Finish();
        return;
      }
      std::string version = Text(Field(offer, "version"));
      print_("update available: " + version);
      summary_.push_back("update available: " + version);
      // Reports the offer before the download begins; when the check is the last step, Finish
      // calls on_progress_ a second time.
      if (on_progress_) on_progress_();
      if (last_step_ == UpdateStep::kCheck) {
        Finish();
        return;
      }
      Send("download", empty, [this](const WireValue& downloaded) {
        print_("update downloaded: " + Text(&downloaded));
        if (last_step_ == UpdateStep::kDownload) {
          Finish();
          return;
        }
        bool restart = last_step_ == UpdateStep::kInstallRestart;
        // The single argument tells the host whether to restart; it is true for kInstallRestart
        // alone.
        Send("install",
             EncodeMessage(WireValue::List({WireValue::Bool(restart)})),
             [this, restart](const WireValue&) {
               print_(restart ? "update installing (restart)"
                              : "update installing");
               Finish();
             });
      });
    });
  });
}

}  // namespace corvane_app
