/*
 * Runs a two-step exchange with the host: ask which apps exist, then ask it to initialise one app
 * with the given options. Start sends the first request, its reply handler stores the listed apps
 * and sends the second, and a good second reply ends in kDone. A refused send or a bad reply goes
 * to Fail, and nothing further is sent after that. The reply callbacks hold a bare this, so the
 * object must outlive any pending reply.
 */
#include "standins/app/firebase_startup.h"

#include <utility>

namespace corvane_app {
namespace {

// Shares Describe with the larger values printed here, so a name or code looks the same as a
// string inside them.
std::string Quoted(const std::string& text) {
  return Describe(WireValue::String(text));
}

std::string DescribeError(const HostReply& reply) {
  std::string text = "error " + Quoted(reply.code) + ": " + reply.message;
  if (reply.details.type != WireValue::Type::kNull) {
    text += " (details " + Describe(reply.details) + ")";
  }
  return text;
}

}  // namespace

FirebaseStartup::FirebaseStartup(SendFunction send, PrintFunction print,
                                 std::string app_name, FirebaseOptions options,
                                 std::function<void()> on_change)
    : send_(std::move(send)),
      print_(std::move(print)),
      app_name_(std::move(app_name)),
      options_(std::move(options)),
      on_change_(std::move(on_change)) {}

void FirebaseStartup::Start() {
  // Set before sending, because a refused send calls Fail and a later assignment would overwrite
  // its kFailed.
  state_ = State::kWaiting;
  // The Dart side sends no bytes for an operation without arguments.
  bool sent = send_(kInitializeCoreChannel, nullptr,
                    [this](const uint8_t* data, size_t size) {
                      OnInitializeCoreReply(data, size);
                    });
  if (!sent) {
    Fail("InitializeCore: refused, the host has no handler for it");
  }
}

void FirebaseStartup::OnInitializeCoreReply(const uint8_t* data, size_t size) {
  HostReply reply;
  std::string error;
  if (!ParseHostReply(data, size, &reply, &error)) {
    Fail("InitializeCore: unreadable reply: " + error);
    return;
  }
  if (!reply.ok) {
    Fail("InitializeCore: " + DescribeError(reply));
    return;
  }
  if (!reply.result.is_list()) {
    Fail("InitializeCore: result is not a list: " + Describe(reply.result));
    return;
  }
  // The whole list is parsed before anything is printed or stored, so one bad entry fails the step
  // with apps_ unchanged.
  std::vector<AppDescription> listed;
  for (const WireValue& item : reply.result.items) {
    AppDescription app;
    if (!ParseAppDescription(item, &app, &error)) {
      Fail("InitializeCore: " + error);
      return;
    }
    listed.push_back(std::move(app));
  }
  print_("InitializeCore: ok, " +
         (listed.empty()       ? std::string("no apps")
          : listed.size() == 1 ? std::string("1 app")
                               : std::to_string(listed.size()) + " apps"));
  for (const AppDescription& app : listed) {
    PrintApp(app);
    AddApp(app);
  }
  SendInitializeApp();
}

void FirebaseStartup::SendInitializeApp() {
  std::vector<uint8_t> request =
      EncodeMessage(InitializeAppRequest(app_name_, options_));
  bool sent = send_(kInitializeAppChannel, &request,
                    [this](const uint8_t* data, size_t size) {
                      OnInitializeAppReply(data, size);
                    });
  if (!sent) {
    Fail("InitializeApp: refused, the host has no handler for it");
    return;
  }
  // Lets the listener pick up the apps listed so far while the second reply is still awaited.
  if (on_change_) on_change_();
}

void FirebaseStartup::OnInitializeAppReply(const uint8_t* data, size_t size) {
  std::string label = "InitializeApp " + Quoted(app_name_);
  HostReply reply;
  AppDescription app;
  std::string error;
  if (!ParseHostReply(data, size, &reply, &error)) {
    Fail(label + ": unreadable reply: " + error);
    return;
  }
  if (!reply.ok) {
    Fail(label + ": " + DescribeError(reply));
    return;
  }
  if (!ParseAppDescription(reply.result, &app, &error)) {
    Fail(label + ": " + error);
    return;
  }
  print_(label + ": ok, app " + Quoted(app.name));
  PrintApp(app);
  // Takes the name from the host's reply, not the requested app_name_.
  created_app_ = app.name;
  AddApp(app);
  state_ = State::kDone;
  if (on_change_) on_change_();
}

// The problem and the state are stored before on_change_ runs, so the listener sees both.
void FirebaseStartup::Fail(const std::string& line) {
  print_(line);
  problems_.push_back(line);
  state_ = State::kFailed;
  if (on_change_) on_change_();
}

// Keeps one entry per name: if A and B were listed and InitializeApp returns B, B is replaced in
// place and the size stays two.
void FirebaseStartup::AddApp(const AppDescription& app) {
  for (AppDescription& known : apps_) {
    if (known.name == app.name) {
      known = app;
      return;
    }
  }
  apps_.push_back(app);
}

void FirebaseStartup::PrintApp(const AppDescription& app) {
  print_("  app " + Quoted(app.name) +
         " options: " + DescribeOptions(app.options));
  print_("  app " + Quoted(app.name) +
         " plugin values: " + Describe(app.plugin_values));
}

}  // namespace corvane_app
