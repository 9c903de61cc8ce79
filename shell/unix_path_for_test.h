#ifndef SHELL_UNIX_PATH_FOR_TEST_H_
#define SHELL_UNIX_PATH_FOR_TEST_H_

#include <filesystem>
#include <string>

// The Linux side's path of a Windows path (Wine's own mapping), for tests
// that hand paths to Linux programs; empty when there is none.
std::string UnixPathForTest(const std::filesystem::path& path);

#endif  // SHELL_UNIX_PATH_FOR_TEST_H_
