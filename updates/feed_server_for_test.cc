#include "updates/feed_server_for_test.h"

#include <windows.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "shell/http_server_for_test.h"

#ifndef CORVANE_FEED_SERVER_SCRIPT
#error "CORVANE_FEED_SERVER_SCRIPT names updates/feed_server_for_test.py"
#endif

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

FeedServerForTest::FeedServerForTest() {
  static int serial = 0;
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  folder_ = fs::path(temp) / (L"corvane_feed_server_" +
                              std::to_wstring(::GetCurrentProcessId()) + L"_" +
                              std::to_wstring(++serial));
  std::error_code error;
  fs::remove_all(folder_, error);
  fs::create_directories(folder_ / "www", error);
  if (error) {
    start_error_ = "cannot make " + folder_.string() + ": " + error.message();
    return;
  }
  std::wstring command_line =
      L"/usr/bin/python3 \"" +
      fs::u8path(CORVANE_FEED_SERVER_SCRIPT).wstring() + L"\" \"" +
      fs::u8path(UnixPathForTest(folder_)).wstring() + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // Z: is the Linux root in every Wine prefix; the server says it is ready
  // through its port file.
  if (!::CreateProcessW(L"Z:\\usr\\bin\\python3", &command_line[0], nullptr,
                        nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    start_error_ = "cannot start /usr/bin/python3, error " +
                   std::to_string(::GetLastError());
    return;
  }
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  for (DWORD waited = 0; waited < 30000; waited += 20) {
    std::string port = ReadAll(folder_ / "port");
    if (!port.empty()) {
      port_ = std::atoi(port.c_str());
      return;
    }
    ::Sleep(20);
  }
  start_error_ = "the feed server wrote no port in 30 s";
}

FeedServerForTest::~FeedServerForTest() {
  std::ofstream(folder_ / "stop") << "stop";
  if (port_ != 0) {
    for (DWORD waited = 0; waited < 10000; waited += 20) {
      if (fs::exists(folder_ / "stopped")) break;
      ::Sleep(20);
    }
  }
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::string FeedServerForTest::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void FeedServerForTest::Put(const std::string& name,
                            const std::string& content) const {
  fs::path path = folder_ / "www" / fs::u8path(name);
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::vector<std::string> FeedServerForTest::Requests() const {
  std::vector<std::string> lines;
  std::istringstream log(ReadAll(folder_ / "requests.log"));
  std::string line;
  while (std::getline(log, line)) lines.push_back(line);
  return lines;
}
