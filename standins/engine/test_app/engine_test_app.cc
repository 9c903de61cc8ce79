// A minimal application for the stand-in engine's own tests: the "AOT
// library" that the engine loads and starts. It answers commands that the
// host sends on kCommandChannel, each a standard-codec list whose first
// element names the command:
//   ["args"]                    -> [entrypoint, argument...]
//   ["send", channel, bytes]    -> whether the engine accepted the message;
//                                  the host's answer to it comes back later
//                                  on kReportChannel as [channel, bytes]
//   ["view"]                    -> whether the app sees its view's window
//   ["frame"] / ["close"]       -> request a frame / close the window; true
// With the argument "--render-first-frame" it renders a frame while it
// starts, before the host could have asked to hear about frames.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "flutter/encodable_value.h"
#include "flutter/standard_message_codec.h"
#include "standins/engine/app_api.h"

namespace {

constexpr char kCommandChannel[] = "corvane.test_app/command";
constexpr char kReportChannel[] = "corvane.test_app/report";

const CorvaneAppHostApi* g_api = nullptr;
std::string g_entrypoint;
std::vector<std::string> g_arguments;

const flutter::StandardMessageCodec& Codec() {
  return flutter::StandardMessageCodec::ForSerializer();
}

void Respond(CorvaneAppResponse* response,
             const flutter::EncodableValue& value) {
  std::unique_ptr<std::vector<uint8_t>> bytes = Codec().Encode(value);
  g_api->respond(g_api->host, response, bytes->data(), bytes->size());
}

// |user_data| is the heap copy of the channel name the message went on.
void ReportAnswer(const uint8_t* data, size_t size, void* user_data) {
  std::unique_ptr<std::string> channel(static_cast<std::string*>(user_data));
  if (g_api == nullptr) return;
  std::vector<uint8_t> answer;
  if (size != 0) answer.assign(data, data + size);
  flutter::EncodableValue report(flutter::EncodableValueList{
      flutter::EncodableValue(*channel), flutter::EncodableValue(answer)});
  std::unique_ptr<std::vector<uint8_t>> bytes = Codec().Encode(report);
  g_api->send_message(g_api->host, kReportChannel, bytes->data(), bytes->size(),
                      nullptr, nullptr);
}

void OnCommand(const char* channel, const uint8_t* data, size_t size,
               CorvaneAppResponse* response, void* user_data) {
  std::unique_ptr<flutter::EncodableValue> value = Codec().Decode(data, size);
  const auto* command = std::get_if<flutter::EncodableValueList>(value.get());
  const std::string* name = command && !command->empty()
                                ? std::get_if<std::string>(&(*command)[0])
                                : nullptr;
  if (name == nullptr) {
    Respond(response, flutter::EncodableValue("unknown command"));
  } else if (*name == "args") {
    flutter::EncodableValueList out{flutter::EncodableValue(g_entrypoint)};
    for (const std::string& argument : g_arguments) {
      out.emplace_back(argument);
    }
    Respond(response, flutter::EncodableValue(out));
  } else if (*name == "send" && command->size() == 3) {
    const auto* target = std::get_if<std::string>(&(*command)[1]);
    const auto* payload = std::get_if<std::vector<uint8_t>>(&(*command)[2]);
    bool accepted = false;
    if (target && payload) {
      auto* holder = new std::string(*target);
      accepted =
          g_api->send_message(g_api->host, target->c_str(), payload->data(),
                              payload->size(), &ReportAnswer, holder);
      if (!accepted) delete holder;
    }
    Respond(response, flutter::EncodableValue(accepted));
  } else if (*name == "view") {
    auto window = static_cast<HWND>(g_api->get_view_window(g_api->host));
    Respond(response,
            flutter::EncodableValue(window != nullptr && IsWindow(window)));
  } else if (*name == "frame") {
    g_api->request_frame(g_api->host);
    Respond(response, flutter::EncodableValue(true));
  } else if (*name == "close") {
    g_api->close_window(g_api->host);
    Respond(response, flutter::EncodableValue(true));
  } else {
    Respond(response, flutter::EncodableValue("unknown command"));
  }
}

}  // namespace

extern "C" CORVANE_APP_EXPORT int CorvaneAppMain(const CorvaneAppHostApi* api,
                                                 const char* entrypoint,
                                                 int argc,
                                                 const char* const* argv) {
  g_api = api;
  g_entrypoint = entrypoint;
  g_arguments.assign(argv, argv + argc);
  api->set_message_handler(api->host, kCommandChannel, &OnCommand, nullptr);
  for (const std::string& argument : g_arguments) {
    if (argument == "--render-first-frame") api->render_frame_now(api->host);
  }
  return 0;
}

extern "C" CORVANE_APP_EXPORT void CorvaneAppShutdown(void) { g_api = nullptr; }
