/*
 * Turns the three shared handles into command-line text on one side and back into handles on the
 * other. Writer and reader walk the same option table, so an entry in it is written, accepted and
 * required alike. The reader collects into a local and hands it over only as a full set.
 */
#include "shell/crash_handler_protocol.h"

#include <cwchar>

namespace {

struct Option {
  const wchar_t* name;
  HANDLE CrashHandlerHandles::*field;
};

constexpr Option kOptions[] = {
    {L"--parent=", &CrashHandlerHandles::parent},
    {L"--record=", &CrashHandlerHandles::record},
    {L"--crash=", &CrashHandlerHandles::crash},
};

std::wstring HandleText(HANDLE handle) {
  return std::to_wstring(reinterpret_cast<ULONG_PTR>(handle));
}

// A handle value: decimal digits, not 0, at most 32 bits (the values a
// process hands out).
bool ParseHandle(const wchar_t* text, HANDLE* handle) {
  // A leading zero is refused along with 0 itself: "4" passes, "04" does not. No parsed handle is
  // therefore null, which the caller relies on.
  if (*text == L'\0' || *text == L'0') return false;
  ULONG64 value = 0;
  for (const wchar_t* at = text; *at != L'\0'; ++at) {
    if (*at < L'0' || *at > L'9') return false;
    value = value * 10 + static_cast<ULONG64>(*at - L'0');
    // Tested after each digit, so the next multiplication starts from at most 32 bits and the
    // 64-bit value cannot wrap, however long the text.
    if (value > 0xFFFFFFFFull) return false;
  }
  *handle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value));
  return true;
}

}  // namespace

std::wstring CrashHandlerArguments(const CrashHandlerHandles& handles) {
  std::wstring arguments;
  for (const Option& option : kOptions) {
    if (!arguments.empty()) arguments += L' ';
    arguments += option.name + HandleText(handles.*option.field);
  }
  return arguments;
}

bool ParseCrashHandlerArguments(int argc, const wchar_t* const* argv,
                                CrashHandlerHandles* handles) {
  CrashHandlerHandles parsed;
  for (int i = 0; i < argc; ++i) {
    bool known = false;
    for (const Option& option : kOptions) {
      size_t length = std::wcslen(option.name);
      if (std::wcsncmp(argv[i], option.name, length) != 0) continue;
      known = true;
      // Null means not seen yet, so a repeated option fails here even with the same value.
      if (parsed.*option.field != nullptr ||
          !ParseHandle(argv[i] + length, &(parsed.*option.field))) {
        return false;
      }
    }
    if (!known) return false;
  }
  for (const Option& option : kOptions) {
    if (parsed.*option.field == nullptr) return false;
  }
  *handles = parsed;
  return true;
}
