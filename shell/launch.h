#ifndef SHELL_LAUNCH_H_
#define SHELL_LAUNCH_H_

#include <memory>
#include <string>
#include <vector>

#include "shell/launch_settings.h"
#include "shell/single_instance.h"

// The switch that starts one more copy whatever runs already (for tests
// and tools). The host takes it out: the application never sees it.
inline constexpr wchar_t kNewInstanceSwitch[] = L"--new-instance";

// The end of the switches: what follows is data (a link, a file's path),
// never a switch of the host or of the application. The registered
// commands put it before "%1", so that a link holding quotes cannot become
// switches. It and all after it reach the application as they are.
inline constexpr wchar_t kEndOfSwitches[] = L"--";

// How long a later start tries to hand its arguments over.
constexpr unsigned kHandOverGiveUpMilliseconds = 5000;

// The outcome of the launch step of the start.
struct LaunchStart {
  // This start handed its arguments over, or gave up doing so (said on
  // standard error): the program ends with `exit_code` and makes no window.
  bool end = false;
  int exit_code = 0;
  // The command-line arguments for the application, in UTF-8, without
  // the host's kNewInstanceSwitch.
  std::vector<std::string> arguments;
  // Set when this copy is the first: kept until the window is gone.
  std::unique_ptr<FirstCopy> first_copy;
};

// The host's reading of the command-line arguments (after the program's
// path): kNewInstanceSwitch before kEndOfSwitches is the host's and taken
// out; everything else, from kEndOfSwitches on always, is the
// application's, in order.
struct LaunchArguments {
  bool new_instance = false;
  std::vector<std::wstring> arguments;
};
LaunchArguments ReadLaunchArguments(const std::vector<std::wstring>& arguments);

// Sets `settings`' user model id on the process, then, when `settings`
// ask for one copy and the command line does not ask for a new instance
// (ReadLaunchArguments), claims the single instance of this install folder
// (single_instance.h).
LaunchStart StartLaunch(const LaunchSettings& settings);

// Signature of SetCurrentProcessExplicitAppUserModelID.
using SetAppUserModelIdFunction = long(__stdcall*)(const wchar_t* id);

// Replaces the function through which StartLaunch sets the user model id,
// so a test can see the call that Wine does not show (its function does
// nothing). Returns the function used before. Main thread only.
SetAppUserModelIdFunction SetAppUserModelIdFunctionForTesting(
    SetAppUserModelIdFunction function);

#endif  // SHELL_LAUNCH_H_
