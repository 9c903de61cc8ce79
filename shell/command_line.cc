/*
 * Splits the process command line into UTF-16 arguments; the UTF-8 list is converted from that
 * list entry by entry, so both keep the same count and order.
 */
#include "shell/command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>

std::vector<std::string> CollectCommandLineArguments() {
  std::vector<std::string> arguments;
  for (const std::wstring& argument : CollectWideCommandLineArguments()) {
    arguments.push_back(WideToUtf8(argument.c_str()));
  }
  return arguments;
}

std::vector<std::wstring> CollectWideCommandLineArguments() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr) {
    return std::vector<std::wstring>();
  }
  std::vector<std::wstring> arguments;
  // Entry 0 is the program path; the application gets only what follows.
  for (int i = 1; i < argc; ++i) {
    // Copies the text, which LocalFree below releases together with the array.
    arguments.push_back(argv[i]);
  }
  ::LocalFree(argv);
  return arguments;
}

std::string WideToUtf8(const wchar_t* text) {
  if (text == nullptr) {
    return std::string();
  }
  // WC_ERR_INVALID_CHARS makes an unpaired surrogate fail the conversion
  // instead of turning into a replacement character.
  int size_with_nul = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text,
                                            -1, nullptr, 0, nullptr, nullptr);
  // The size counts the NUL, as the input length was -1: L"corvane" gives 8, so 7 here. A failed
  // call gives 0 and thus -1, rejected before use.
  int target_length = size_with_nul - 1;
  if (size_with_nul == 0 || target_length == 0) {
    return std::string();
  }
  int input_length = static_cast<int>(std::wcslen(text));
  std::string utf8(static_cast<size_t>(target_length), '\0');
  // With the explicit input length no NUL is written, so the text fits target_length exactly;
  // passing -1 again would need one byte more and fail.
  int converted =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, input_length,
                            &utf8[0], target_length, nullptr, nullptr);
  if (converted == 0) {
    return std::string();
  }
  return utf8;
}
