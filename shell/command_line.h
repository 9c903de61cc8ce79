#ifndef SHELL_COMMAND_LINE_H_
#define SHELL_COMMAND_LINE_H_

#include <string>
#include <vector>

// The arguments of the process command line (GetCommandLineW) without the
// program path, each converted to UTF-8 by WideToUtf8, in order. An argument
// that cannot be converted becomes an empty entry; a command line that cannot
// be split gives an empty list.
std::vector<std::string> CollectCommandLineArguments();

// The same arguments as given, in UTF-16.
std::vector<std::wstring> CollectWideCommandLineArguments();

// Converts NUL-terminated UTF-16 text to UTF-8. Returns an empty string for
// null or empty text and for text that is not valid UTF-16 (an unpaired
// surrogate): invalid text is dropped, never replaced by U+FFFD.
std::string WideToUtf8(const wchar_t* text);

#endif  // SHELL_COMMAND_LINE_H_
