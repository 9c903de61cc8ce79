#ifndef STANDINS_APP_FIREBASE_STARTUP_H_
#define STANDINS_APP_FIREBASE_STARTUP_H_

// What an application's Dart code does with the Firebase core when it
// starts: InitializeCore, then InitializeApp for its app with its options.
// Every reply is decoded with the application side's own reader and
// reported as readable lines:
//
//   InitializeCore: ok, no apps
//   InitializeApp "[DEFAULT]": ok, app "[DEFAULT]"
//     app "[DEFAULT]" options: api_key="test-api-key-1" app_id="..." ...
//     app "[DEFAULT]" plugin values: {}
//
// or, for a failure, `InitializeApp "x": error "code": message`.
// Platform-neutral; runs on the thread that delivers the replies.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "standins/app/host_api_client.h"
#include "standins/app/host_api_messages.h"

namespace corvane_app {

class FirebaseStartup {
 public:
  enum class State { kNotStarted, kWaiting, kDone, kFailed };

  // `on_change` runs after every step (a reply or a refusal), also the
  // last.
  FirebaseStartup(SendFunction send, PrintFunction print, std::string app_name,
                  FirebaseOptions options, std::function<void()> on_change);

  FirebaseStartup(const FirebaseStartup&) = delete;
  FirebaseStartup& operator=(const FirebaseStartup&) = delete;

  void Start();

  State state() const { return state_; }
  bool finished() const {
    return state_ == State::kDone || state_ == State::kFailed;
  }
  // The apps the host described, in its order, with the app of
  // InitializeApp last unless it was listed already.
  const std::vector<AppDescription>& apps() const { return apps_; }
  // The app InitializeApp created or found; empty until it answered.
  const std::string& created_app() const { return created_app_; }
  // What went wrong, one readable text per failure.
  const std::vector<std::string>& problems() const { return problems_; }
  const std::string& app_name() const { return app_name_; }

 private:
  void OnInitializeCoreReply(const uint8_t* data, size_t size);
  void SendInitializeApp();
  void OnInitializeAppReply(const uint8_t* data, size_t size);
  // Reports `line` as a problem and ends the exchange.
  void Fail(const std::string& line);
  void AddApp(const AppDescription& app);
  void PrintApp(const AppDescription& app);

  SendFunction send_;
  PrintFunction print_;
  std::string app_name_;
  FirebaseOptions options_;
  std::function<void()> on_change_;
  State state_ = State::kNotStarted;
  std::vector<AppDescription> apps_;
  std::string created_app_;
  std::vector<std::string> problems_;
};

}  // namespace corvane_app

#endif  // STANDINS_APP_FIREBASE_STARTUP_H_
