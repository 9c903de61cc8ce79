#ifndef STANDINS_APP_APP_ARGUMENTS_H_
#define STANDINS_APP_APP_ARGUMENTS_H_

// The entrypoint arguments the application stand-in understands:
//
//   --close-after-first-frame  close the window once the start-up work
//                              (Firebase exchange, heartbeat files, plugin
//                              pings) is done and its summary has been
//                              painted in the visible window;
//   --fill-and-close           do no more than the least Windows program
//                              that shows a window: fill the view once it
//                              is visible and close the window (no
//                              Firebase exchange, no heartbeat look-up, no
//                              summary; for scripts/bench-startup only);
//   --first-frame-in-main      render the first frame while starting;
//   --close-after=<ms>         close the window that long after the start;
//   --app-name=<name>          the app to initialise (default "[DEFAULT]");
//   --options-file=<path>      options JSON instead of the bundle's sample;
//   --<field>=<text>           one option field, by its name with "-" for
//                              "_" (--api-key=..., --project-id=...), after
//                              the file; an empty text is present and empty;
//   --script=<path>            script mode: send the requests of that file;
//   --script-output=<path>     where script mode writes the replies;
//   --reply-timeout=<ms>       how long script mode waits for each reply;
//   --hang=<ms>                test lever: once the summary is shown, stop
//                              answering messages for that long (a hung
//                              program);
//   --update=<step>            drive the update host API after the start:
//                              lastResult, then check, and with "download",
//                              "install", "install-restart",
//                              "install-on-close" or
//                              "install-on-close-restart" (consent to
//                              install when the window closes) the next
//                              steps up to that one (update_flow.h); the
//                              window then shows the build's version and
//                              "update available: <version>";
//   --report-file=<path>       append the report lines (standard output)
//                              to that file too;
//   --crash=<kind>             test lever: crash once the host has
//                              registered its plugins, instead of starting:
//                              "main-thread" (a null write in a plugin's
//                              channel handler), "other-thread" (a null
//                              write on a thread of the application),
//                              "stack-overflow", "abort" (abort()),
//                              "terminate" (an exception that no one
//                              catches), "other-thread-then-close" (the
//                              other thread's crash, and the window closed
//                              100 ms later), "abort-two-threads" (two
//                              threads call abort(), 5 us apart), "timer" (a
//                              null write in a SetTimer callback),
//                              "dll-attach" (a stack overflow in the entry
//                              point of --crash-dll, loaded now) or
//                              "dll-detach" (a null write in its entry
//                              point at the exit, the window closed once
//                              it is loaded);
//   --crash-dll=<path>         the DLL for the "dll-" crashes, the test
//                              helper (standins/plugins/test_helper.cc);
//   --crash-report-consent=<yes|no>
//                              test lever: the user's answer to "send the
//                              waiting crash reports?", given to the host
//                              when it says some wait (a yes also asks it
//                              to send them now).
//
// Anything else is ignored (the host passes every command-line argument
// on). Platform-neutral.

#include <string>
#include <utility>
#include <vector>

#include "standins/app/update_flow.h"

namespace corvane_app {

enum class CrashKind {
  kNone,
  kMainThread,
  kOtherThread,
  kStackOverflow,
  kAbort,
  kTerminate,
  kOtherThreadThenClose,
  kAbortTwoThreads,
  kTimer,
  kDllAttach,
  kDllDetach,
};

struct AppArguments {
  bool close_after_first_frame = false;
  bool fill_and_close = false;
  bool first_frame_in_main = false;
  int close_after_ms = -1;  // -1: stay until the user closes the window.
  std::string app_name;     // Empty: from the options file, else default.
  std::string options_file;
  // (field index, text), in argument order.
  std::vector<std::pair<int, std::string>> option_overrides;
  std::string script_path;
  std::string script_output_path;
  int reply_timeout_ms = 10000;
  CrashKind crash = CrashKind::kNone;
  int hang_ms = 0;
  // 1 yes, 0 no, -1 no answer.
  int crash_report_consent = -1;
  std::string crash_dll;
  UpdateStep update = UpdateStep::kNone;
  std::string report_file;
  // Arguments that look like ours but are not right, with the reason.
  std::vector<std::string> problems;
};

AppArguments ParseAppArguments(int argc, const char* const* argv);

}  // namespace corvane_app

#endif  // STANDINS_APP_APP_ARGUMENTS_H_
