// A minimal application (data/app.so) for the test of corvane.exe's exported
// Firebase entry points. Once the host serves the Firebase core channels it
// loads test_firebase_plugin.dll from the executable's folder (that library
// imports RegisterFlutterFirebasePlugin from corvane.exe), has it register
// its plugins, then sends, one after the other's answer:
//   initializeApp ["test-app-1", options of four required fields],
//   initializeCore, initializeCore, optionsFromResource (each with null),
// writes each answer as "<operation> <hex>" on standard output, then "done",
// and closes the window. Failures are written as "error <text>" and also
// close the window.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "firebase_core_bridge/host_api_channels.h"
#include "standins/engine/app_api.h"

namespace {

using firebase_core_windows::kInitializeAppChannel;
using firebase_core_windows::kInitializeCoreChannel;
using firebase_core_windows::kOptionsFromResourceChannel;

struct Step {
  const char* operation;
  const char* channel;
  bool with_app_request;  // Else the request is null (00).
};

constexpr Step kSteps[] = {
    {"initializeApp", kInitializeAppChannel, true},
    {"initializeCore", kInitializeCoreChannel, false},
    {"initializeCore", kInitializeCoreChannel, false},
    {"optionsFromResource", kOptionsFromResourceChannel, false},
};
constexpr int kStepCount = sizeof(kSteps) / sizeof(kSteps[0]);

const CorvaneAppHostApi* g_api = nullptr;
UINT_PTR g_timer = 0;

void WriteLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string Hex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[data[i] >> 4];
    hex += kDigits[data[i] & 15];
  }
  return hex;
}

// A string value (type 7) of fewer than 254 bytes.
void AppendString(std::string* message, const std::string& text) {
  message->push_back(0x07);
  message->push_back(static_cast<char>(text.size()));
  message->append(text);
}

// ["test-app-1", options] with the options as type 129: the four required
// fields, then ten absent optional ones.
std::string InitializeAppRequest() {
  std::string message = {0x0C, 0x02};
  AppendString(&message, "test-app-1");
  message += {static_cast<char>(0x81), 0x0C, 0x0E};
  AppendString(&message, "test-api-key-1");
  AppendString(&message, "1:123:windows:test");
  AppendString(&message, "123");
  AppendString(&message, "test-project-1");
  message.append(10, '\0');
  return message;
}

void Finish(const std::string& last_line) {
  WriteLine(last_line);
  g_api->close_window(g_api->host);
}

bool Send(int step);

void OnAnswer(const uint8_t* data, size_t size, void* user_data) {
  int step = static_cast<int>(reinterpret_cast<intptr_t>(user_data));
  WriteLine(std::string(kSteps[step].operation) + " " + Hex(data, size));
  if (step + 1 == kStepCount) {
    Finish("done");
  } else if (!Send(step + 1)) {
    Finish("error refused " + std::string(kSteps[step + 1].operation));
  }
}

bool Send(int step) {
  static const std::string kAppRequest = InitializeAppRequest();
  static const uint8_t kNull[] = {0x00};
  const std::string channel = kSteps[step].channel;
  const uint8_t* data = kNull;
  size_t size = sizeof(kNull);
  if (kSteps[step].with_app_request) {
    data = reinterpret_cast<const uint8_t*>(kAppRequest.data());
    size = kAppRequest.size();
  }
  return g_api->send_message(g_api->host, channel.c_str(), data, size,
                             &OnAnswer,
                             reinterpret_cast<void*>(intptr_t{step}));
}

// Runs from the message loop until the host serves the channels (the host
// registers its plugins after the engine has started this application).
void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
  static bool plugin_registered = false;
  if (!plugin_registered) {
    plugin_registered = true;
    HMODULE plugin = ::LoadLibraryW(L"test_firebase_plugin.dll");
    auto register_plugins =
        plugin ? reinterpret_cast<void (*)()>(::GetProcAddress(
                     plugin, "CorvaneTestRegisterFirebasePlugins"))
               : nullptr;
    if (register_plugins == nullptr) {
      ::KillTimer(nullptr, g_timer);
      Finish("error test_firebase_plugin.dll not loaded, error " +
             std::to_string(::GetLastError()));
      return;
    }
    register_plugins();
  }
  if (Send(0)) ::KillTimer(nullptr, g_timer);
}

}  // namespace

extern "C" {

CORVANE_APP_EXPORT int CorvaneAppMain(const CorvaneAppHostApi* api,
                                      const char* entrypoint, int argc,
                                      const char* const* argv) {
  g_api = api;
  g_timer = ::SetTimer(nullptr, 0, 20, &OnTimer);
  return g_timer != 0 ? 0 : 1;
}

CORVANE_APP_EXPORT void CorvaneAppShutdown(void) {
  if (g_timer != 0) ::KillTimer(nullptr, g_timer);
  g_timer = 0;
}

}  // extern "C"
