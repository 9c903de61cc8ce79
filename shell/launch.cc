#include "shell/launch.h"

#include <windows.h>

#include <shobjidl.h>

#include <cstdio>
#include <cstdlib>

#include "shell/command_line.h"
#include "shell/program_path.h"

namespace {

SetAppUserModelIdFunction g_set_app_user_model_id =
    &::SetCurrentProcessExplicitAppUserModelID;

// The folder of this program, as one spelling: long names, full path.
std::wstring InstallFolder() {
  std::wstring path = ProgramPath();
  if (path.empty()) return path;
  std::wstring long_path(32768, L'\0');
  DWORD length = ::GetLongPathNameW(path.c_str(), &long_path[0],
                                    static_cast<DWORD>(long_path.size()));
  if (length > 0 && length < long_path.size())
    path = long_path.substr(0, length);
  return path.substr(0, path.find_last_of(L"\\/"));
}

}  // namespace

LaunchArguments ReadLaunchArguments(
    const std::vector<std::wstring>& arguments) {
  LaunchArguments read;
  bool data = false;
  for (const std::wstring& argument : arguments) {
    if (argument == kEndOfSwitches) data = true;
    if (!data && argument == kNewInstanceSwitch) {
      read.new_instance = true;
    } else {
      read.arguments.push_back(argument);
    }
  }
  return read;
}

LaunchStart StartLaunch(const LaunchSettings& settings) {
  LaunchStart start;
  // Before any window: the taskbar groups windows by the process's id.
  std::wstring id(settings.app_user_model_id.begin(),
                  settings.app_user_model_id.end());
  g_set_app_user_model_id(id.c_str());

  LaunchArguments arguments =
      ReadLaunchArguments(CollectWideCommandLineArguments());
  for (const std::wstring& argument : arguments.arguments) {
    start.arguments.push_back(WideToUtf8(argument.c_str()));
  }
  if (!settings.single_instance || arguments.new_instance) return start;

  InstanceClaim claim = ClaimSingleInstance(
      SingleInstanceName(settings.app_user_model_id, InstallFolder()),
      arguments.arguments, kHandOverGiveUpMilliseconds);
  switch (claim.outcome) {
    case InstanceClaim::kFirst:
      start.first_copy = std::move(claim.first_copy);
      break;
    case InstanceClaim::kHandedOver:
      start.end = true;
      start.exit_code = EXIT_SUCCESS;
      break;
    case InstanceClaim::kGaveUp:
      std::fprintf(stderr,
                   "corvane: another copy is running, but %s; giving up\n",
                   claim.problem.c_str());
      std::fflush(stderr);
      start.end = true;
      start.exit_code = EXIT_FAILURE;
      break;
    case InstanceClaim::kNoClaim:
      break;
  }
  return start;
}

SetAppUserModelIdFunction SetAppUserModelIdFunctionForTesting(
    SetAppUserModelIdFunction function) {
  SetAppUserModelIdFunction previous = g_set_app_user_model_id;
  g_set_app_user_model_id = function;
  return previous;
}
