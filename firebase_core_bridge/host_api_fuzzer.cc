// Sends arbitrary bytes, as the Dart side would, to each of the host-API
// channels through the installed handlers of a live stand-in engine, and
// checks that every message gets exactly one reply.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "firebase_core_bridge/host_api.h"
#include "firebase_core_bridge/messages.h"
#include "flutter/binary_messenger_impl.h"
#include "standins/engine/test_control.h"

namespace {

using firebase_core_windows::CoreFirebaseOptions;
using firebase_core_windows::CoreInitializeResponse;
using firebase_core_windows::ErrorOr;
using firebase_core_windows::FirebaseAppHostApi;
using firebase_core_windows::FirebaseCoreHostApi;
using firebase_core_windows::FlutterError;
using flutter::EncodableValueList;

// Both APIs. How an operation ends is chosen per input, so that success,
// operation errors and raised errors are all reached: by value (echoing
// what it was given), by a FlutterError, or by a raised standard error.
class FuzzApi : public FirebaseCoreHostApi, public FirebaseAppHostApi {
 public:
  // The order matters only in that the values are 0, 1 and 2, since the fuzz entry point casts
  // size % 3 to this type.
  enum class Ending { kValue, kError, kRaise };
  Ending ending = Ending::kValue;

  void InitializeApp(
      const std::string& app_name, const CoreFirebaseOptions& options,
      std::function<void(ErrorOr<CoreInitializeResponse>)> result) override {
    // With a value ending, the decoded name and options go straight back into the reply, so the
    // encoder also runs on data that came from the fuzz input.
    End(result, CoreInitializeResponse(app_name, options, {}));
  }
  void InitializeCore(
      std::function<void(ErrorOr<EncodableValueList>)> result) override {
    End(result, EncodableValueList{});
  }
  void OptionsFromResource(
      std::function<void(ErrorOr<CoreFirebaseOptions>)> result) override {
    End(result, CoreFirebaseOptions("k", "a", "s", "p"));
  }
  void SetAutomaticDataCollectionEnabled(
      const std::string&, bool,
      std::function<void(std::optional<FlutterError>)> result) override {
    EndVoid(result);
  }
  void SetAutomaticResourceManagementEnabled(
      const std::string&, bool,
      std::function<void(std::optional<FlutterError>)> result) override {
    EndVoid(result);
  }
  void Delete(
      const std::string&,
      std::function<void(std::optional<FlutterError>)> result) override {
    EndVoid(result);
  }

 private:
  // Shared by the three core operations; T is deduced from both the callable and the value, so the
  // two must agree.
  template <typename T>
  void End(const std::function<void(ErrorOr<T>)>& result, T value) {
    // Raised before the callable is used, so the operation has not answered yet and the error
    // reply remains the only one.
    if (ending == Ending::kRaise) throw std::runtime_error("fuzz");
    if (ending == Ending::kError) {
      result(FlutterError("fuzz-code", "fuzz message"));
      return;
    }
    result(std::move(value));
  }
  void EndVoid(const std::function<void(std::optional<FlutterError>)>& result) {
    if (ending == Ending::kRaise) throw std::runtime_error("fuzz");
    if (ending == Ending::kError) {
      result(FlutterError("fuzz-code"));
      return;
    }
    // No error means success for the app operations.
    result(std::nullopt);
  }
};

struct Host {
  Host()
      : engine(CorvaneTestCreateBareEngine()),
        messenger(FlutterDesktopEngineGetMessenger(engine)) {
    FirebaseCoreHostApi::InstallHandlers(&messenger, &api);
    FirebaseAppHostApi::InstallHandlers(&messenger, &api);
  }

  FlutterDesktopEngineRef engine;
  flutter::BinaryMessengerImpl messenger;
  FuzzApi api;
};

// Reply count per message.
void CountReply(const uint8_t*, size_t, void* user_data) {
  // Counts without reading the reply's bytes; user_data is the replies counter of the message
  // being sent.
  ++*static_cast<int*>(user_data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed: the engine keeps the messenger's handlers until exit.
  static Host* host = new Host();
  host->api.ending = static_cast<FuzzApi::Ending>(size % 3);
  const CorvaneAppHostApi* app = CorvaneTestGetAppHostApi(host->engine);
  for (const char* channel : firebase_core_windows::kHostApiChannels) {
    int replies = 0;
    if (!app->send_message(app->host, channel, data, size, &CountReply,
                           &replies)) {
      std::fprintf(stderr, "no handler on %s\n", channel);
      std::abort();
    }
    CorvaneTestRunPendingTasks();
    if (replies != 1 ||
        CorvaneTestGetUnansweredMessageCount(host->engine) != 0) {
      std::fprintf(stderr, "%d replies on %s\n", replies, channel);
      std::abort();
    }
  }
  return 0;
}
