#include "shell/launch_host.h"

#include <utility>

#include "firebase_app/log.h"

namespace {

using flutter::EncodableValue;
using flutter::EncodableValueList;

EncodableValueList ToList(const std::vector<std::string>& arguments) {
  EncodableValueList list;
  for (const std::string& argument : arguments) {
    list.push_back(EncodableValue(argument));
  }
  return list;
}

// Shows `window` in front; a window not shown yet is left to its first
// frame.
void BringToFront(HWND window) {
  if (!::IsWindowVisible(window)) return;
  if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
  ::SetForegroundWindow(window);
}

}  // namespace

LaunchHost::LaunchHost(std::vector<std::string> initial_arguments,
                       const HandOverKey* key)
    : initial_arguments_(std::move(initial_arguments)) {
  if (key) key_ = *key;
}

LaunchHost::~LaunchHost() { Detach(); }

void LaunchHost::Attach(flutter::BinaryMessenger* messenger) {
  Detach();
  messenger_ = messenger;
  flutter_api_ = std::make_unique<corvane_launch::LaunchFlutterApi>(messenger);
  LaunchHostApi::InstallHandlers(messenger, this);
}

void LaunchHost::Detach() {
  if (messenger_ == nullptr) return;
  LaunchHostApi::InstallHandlers(messenger_, nullptr);
  flutter_api_.reset();
  messenger_ = nullptr;
}

LRESULT LaunchHost::OnCopyData(HWND window, const COPYDATASTRUCT* data) {
  if (data == nullptr) {
    firebase::LogWarning("launch: hand-over dropped: no data");
    return FALSE;
  }
  if (!key_) {
    firebase::LogWarning(
        "launch: hand-over dropped: this copy takes none (%lu bytes)",
        static_cast<unsigned long>(data->cbData));
    return FALSE;
  }
  std::vector<std::string> arguments;
  HandOverProblem problem = DecodeHandOver(data->dwData, data->lpData,
                                           data->cbData, *key_, &arguments);
  if (problem != HandOverProblem::kNone) {
    firebase::LogWarning("launch: hand-over dropped: %s (%lu bytes)",
                         DescribeHandOverProblem(problem),
                         static_cast<unsigned long>(data->cbData));
    return FALSE;
  }
  BringToFront(window);
  Deliver(arguments);
  return TRUE;
}

void LaunchHost::InitialArguments(
    std::function<void(corvane_launch::ErrorOr<EncodableValueList> reply)>
        result) {
  bool first = !initial_arguments_given_;
  initial_arguments_given_ = true;
  result(first ? ToList(initial_arguments_) : EncodableValueList());
  if (!first) return;
  initial_arguments_.clear();
  std::deque<std::vector<std::string>> waiting = std::move(waiting_);
  waiting_.clear();
  for (const std::vector<std::string>& arguments : waiting) {
    Deliver(arguments);
  }
}

void LaunchHost::Deliver(const std::vector<std::string>& arguments) {
  if (!initial_arguments_given_ || !flutter_api_) {
    if (waiting_.size() == kMaxWaiting) {
      firebase::LogWarning(
          "launch: the application has not asked for its arguments yet; "
          "the oldest of %u waiting hand-overs dropped",
          static_cast<unsigned>(kMaxWaiting));
      waiting_.pop_front();
    }
    waiting_.push_back(arguments);
    return;
  }
  flutter_api_->OnArguments(
      ToList(arguments), [] {},
      [](const corvane_launch::FlutterError& error) {
        firebase::LogWarning(
            "launch: the application did not take the arguments: %s: %s",
            error.code().c_str(), error.message().c_str());
      });
}
