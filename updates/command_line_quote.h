#ifndef UPDATES_COMMAND_LINE_QUOTE_H_
#define UPDATES_COMMAND_LINE_QUOTE_H_

// Joins arguments into one Windows command line that CommandLineToArgvW
// (and the C runtime) splits back into exactly those arguments, whatever
// they hold: spaces, quotes, backslashes, nothing. Plain code.

#include <string>
#include <vector>

namespace corvane_update {

std::wstring QuoteArgument(const std::wstring& argument);
std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments);

}  // namespace corvane_update

#endif  // UPDATES_COMMAND_LINE_QUOTE_H_
