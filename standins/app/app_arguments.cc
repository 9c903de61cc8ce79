/*
 * Turns the entrypoint arguments into one AppArguments value that starts from the struct's
 * defaults. ParseAppArguments makes a single pass: it matches the bare flags by their whole text,
 * then splits the rest at "=" and picks a branch by name. Malformed values for millisecond counts,
 * crash kinds, update steps and the consent answer go to problems as text and parsing continues,
 * so the caller decides what to do with them. A repeated single-value option keeps its last valid
 * value, while option field overrides accumulate.
 */
#include "standins/app/app_arguments.h"

#include <cstdlib>
#include <cstring>

#include "standins/app/host_api_messages.h"

namespace corvane_app {
namespace {

// A whole-number millisecond count of 0 up to a day; -1 otherwise.
int ParseMilliseconds(const std::string& text) {
  if (text.empty() || text.size() > 9) return -1;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
  }
  // Only digits get here, nine at most, so the largest value is 999999999, which fits a 32-bit
  // int. The day limit then accepts "86400000" and turns "86400001" into -1.
  int value = std::atoi(text.c_str());
  return value <= 86400000 ? value : -1;
}

// Writes *kind only on a match, so after an unknown text the caller's earlier value stays. The
// match is exact and case-sensitive, and kNone has no text of its own.
bool ParseCrashKind(const std::string& text, CrashKind* kind) {
  static const struct {
    const char* name;
    CrashKind kind;
  } kKinds[] = {
      {"main-thread", CrashKind::kMainThread},
      {"other-thread", CrashKind::kOtherThread},
      {"stack-overflow", CrashKind::kStackOverflow},
      {"abort", CrashKind::kAbort},
      {"terminate", CrashKind::kTerminate},
      {"other-thread-then-close", CrashKind::kOtherThreadThenClose},
      {"abort-two-threads", CrashKind::kAbortTwoThreads},
      {"timer", CrashKind::kTimer},
      {"dll-attach", CrashKind::kDllAttach},
      {"dll-detach", CrashKind::kDllDetach},
  };
  for (const auto& entry : kKinds) {
    if (text == entry.name) {
      *kind = entry.kind;
      return true;
    }
  }
  return false;
}

}  // namespace

AppArguments ParseAppArguments(int argc, const char* const* argv) {
  AppArguments arguments;
  for (int i = 0; i < argc; ++i) {
    // A null entry becomes an empty string, which the "--" check below drops; building a
    // std::string from null would be undefined.
    std::string argument = argv[i] ? argv[i] : "";
    if (argument == "--close-after-first-frame") {
      arguments.close_after_first_frame = true;
      continue;
    }
    if (argument == "--fill-and-close") {
      arguments.fill_and_close = true;
      continue;
    }
    if (argument == "--first-frame-in-main") {
      arguments.first_frame_in_main = true;
      continue;
    }
    size_t equals = argument.find('=');
    if (argument.compare(0, 2, "--") != 0 || equals == std::string::npos) {
      continue;
    }
    // The "--" prefix puts the first "=" at index 2 or later, so equals - 2 cannot wrap. Later "="
    // signs stay in the value: "--project-id=a=b" gives "project-id" and "a=b".
    std::string name = argument.substr(2, equals - 2);
    std::string value = argument.substr(equals + 1);
    if (name == "close-after" || name == "reply-timeout" || name == "hang") {
      int milliseconds = ParseMilliseconds(value);
      if (milliseconds < 0) {
        arguments.problems.push_back(argument + ": not a millisecond count");
      } else if (name == "close-after") {
        arguments.close_after_ms = milliseconds;
      } else if (name == "hang") {
        arguments.hang_ms = milliseconds;
      } else {
        arguments.reply_timeout_ms = milliseconds;
      }
    } else if (name == "report-file") {
      arguments.report_file = value;
    } else if (name == "update") {
      if (!ParseUpdateStep(value, &arguments.update)) {
        arguments.problems.push_back(argument + ": not an update step");
      }
    } else if (name == "crash") {
      if (!ParseCrashKind(value, &arguments.crash)) {
        arguments.problems.push_back(argument + ": not a crash kind");
      }
    } else if (name == "crash-dll") {
      arguments.crash_dll = value;
    } else if (name == "crash-report-consent") {
      if (value == "yes" || value == "no") {
        arguments.crash_report_consent = value == "yes" ? 1 : 0;
      } else {
        arguments.problems.push_back(argument + ": neither yes nor no");
      }
    } else if (name == "app-name") {
      arguments.app_name = value;
    } else if (name == "options-file") {
      arguments.options_file = value;
    } else if (name == "script") {
      arguments.script_path = value;
    } else if (name == "script-output") {
      arguments.script_output_path = value;
    } else {
      std::string field = name;
      for (char& c : field) {
        if (c == '-') c = '_';
      }
      // Field names use "_", so "api-key" is looked up as "api_key". A negative index means no
      // such field, and the argument is dropped without a problem entry.
      int index = FirebaseOptions::FieldIndex(field);
      if (index >= 0) arguments.option_overrides.emplace_back(index, value);
    }
  }
  // Checked after the loop so that the two options may come in either order.
  if (!arguments.script_path.empty() && arguments.script_output_path.empty()) {
    arguments.problems.push_back("--script needs --script-output");
  }
  return arguments;
}

}  // namespace corvane_app
