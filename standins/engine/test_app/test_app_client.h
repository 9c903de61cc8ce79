#ifndef STANDINS_ENGINE_TEST_APP_TEST_APP_CLIENT_H_
#define STANDINS_ENGINE_TEST_APP_TEST_APP_CLIENT_H_

// Test support: talks to engine_test_app (see engine_test_app.cc) from the
// host side through the engine's C interface.

#include <memory>
#include <vector>

#include "flutter/encodable_value.h"
#include "flutter/flutter_windows.h"
#include "flutter/standard_message_codec.h"
#include "standins/engine/test_control.h"

namespace corvane_test {

constexpr char kAppCommandChannel[] = "corvane.test_app/command";
constexpr char kAppReportChannel[] = "corvane.test_app/report";

// Sends |command| to the application, runs the message loop and returns the
// decoded answer; the string "refused" or "no answer" when there is none.
inline flutter::EncodableValue AppCommand(
    FlutterDesktopMessengerRef messenger,
    const flutter::EncodableValueList& command) {
  const flutter::StandardMessageCodec& codec =
      flutter::StandardMessageCodec::ForSerializer();
  std::unique_ptr<std::vector<uint8_t>> bytes =
      codec.Encode(flutter::EncodableValue(command));
  struct Answer {
    bool arrived = false;
    std::vector<uint8_t> bytes;
  } answer;
  if (!FlutterDesktopMessengerSendWithReply(
          messenger, kAppCommandChannel, bytes->data(), bytes->size(),
          [](const uint8_t* data, size_t size, void* user_data) {
            auto* answer = static_cast<Answer*>(user_data);
            answer->arrived = true;
            if (size != 0) answer->bytes.assign(data, data + size);
          },
          &answer)) {
    return flutter::EncodableValue("refused");
  }
  CorvaneTestRunPendingTasks();
  if (!answer.arrived) return flutter::EncodableValue("no answer");
  return *codec.Decode(answer.bytes.data(), answer.bytes.size());
}

}  // namespace corvane_test

#endif  // STANDINS_ENGINE_TEST_APP_TEST_APP_CLIENT_H_
