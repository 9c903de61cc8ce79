/*
 * Runs a Python web server on a temporary folder and talks to it through files: Put writes what it
 * serves under www, and Requests reads back its requests.log. The folder must exist before the
 * script starts. A port of 0 marks a server that did not start, and Url is of use only with a real
 * one.
 */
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
  // Process id and serial keep servers apart, within one test program and between several running
  // at once.
  folder_ = fs::path(temp) / (L"corvane_feed_server_" +
                              std::to_wstring(::GetCurrentProcessId()) + L"_" +
                              std::to_wstring(++serial));
  std::error_code error;
  // Clears what an earlier process with the same id may have left.
  fs::remove_all(folder_, error);
  fs::create_directories(folder_ / "www", error);
  if (error) {
    start_error_ = "cannot make " + folder_.string() + ": " + error.message();
    return;
  }
  port_ = StartPythonServerForTest(CORVANE_FEED_SERVER_SCRIPT, folder_,
                                   &start_error_);
}

FeedServerForTest::~FeedServerForTest() {
  StopPythonServerForTest(folder_, port_ != 0);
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
  // A log that does not exist yet reads as empty, which gives no requests.
  std::istringstream log(ReadAll(folder_ / "requests.log"));
  std::string line;
  while (std::getline(log, line)) lines.push_back(line);
  return lines;
}
