/*
 * Runs a Python script as the HTTP server and talks to it only through files in a folder of its
 * own. The constructor makes the folder, starts the script and waits for the file with its port;
 * the destructor writes a stop file, waits for the reply and removes the folder. In between, the
 * script leaves numbered files for each request, which are parsed anew at each call, so no list is
 * kept in memory.
 */
#include "shell/http_server_for_test.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "updates/command_line_quote.h"

#ifndef CORVANE_HTTP_SERVER_SCRIPT
#error "CORVANE_HTTP_SERVER_SCRIPT names shell/http_server_for_test.py"
#endif

namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be opened reads as empty; the wait for the port relies on this.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The first call measures and the second converts. The length is passed in, so no terminating null
// is counted or written.
std::wstring Widen(const std::string& text) {
  int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(size, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        &wide[0], size);
  return wide;
}

// The .txt file has one "key rest" line per fact, and bytes that may be binary lie in files next
// to it. The line "header x-test: value 1" splits at its first space, then at ": ", into "x-test"
// and "value 1". Lines with an unknown key are skipped.
RecordedRequest ParseRecord(const fs::path& folder, int number) {
  RecordedRequest request;
  std::string base = "request-" + std::to_string(number);
  std::istringstream lines(ReadAll(folder / (base + ".txt")));
  std::string line;
  while (std::getline(lines, line)) {
    size_t space = line.find(' ');
    std::string key = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "method") {
      request.method = rest;
    } else if (key == "path") {
      request.path = rest;
    } else if (key == "header") {
      size_t colon = rest.find(": ");
      request.headers[rest.substr(0, colon)] =
          colon == std::string::npos ? "" : rest.substr(colon + 2);
    } else if (key == "body-length") {
      request.body_length = std::stoull(rest);
    } else if (key == "multipart") {
      request.multipart_ok = rest == "ok";
      if (!request.multipart_ok) request.multipart_error = rest;
    } else if (key == "field") {
      // Split at the first space only, so a field's value may hold spaces.
      size_t name_end = rest.find(' ');
      request.fields[rest.substr(0, name_end)] =
          name_end == std::string::npos ? "" : rest.substr(name_end + 1);
    } else if (key == "file") {
      // The line holds two words; the file's bytes come from "request-<number>.<field>".
      std::istringstream parts(rest);
      std::string field, file_name;
      parts >> field >> file_name;
      request.files[field] = {file_name,
                              ReadAll(folder / (base + "." + field))};
    }
  }
  request.body = ReadAll(folder / (base + ".body"));
  return request;
}

}  // namespace

int StartPythonServerForTest(const std::string& script, const fs::path& folder,
                             std::string* error) {
  // CreateProcessW may write into the command line, so it has to be a buffer of its own. Quoting
  // keeps a path with spaces one argument.
  std::wstring command_line =
      L"/usr/bin/python3 " + corvane_update::QuoteArgument(Widen(script)) +
      L" " + corvane_update::QuoteArgument(Widen(UnixPathForTest(folder)));
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // Z: is the Linux root in every Wine prefix. Wine gives no process object
  // to wait for: the server says it is ready through its port file.
  if (!::CreateProcessW(L"Z:\\usr\\bin\\python3", &command_line[0], nullptr,
                        nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    *error = "cannot start /usr/bin/python3, error " +
             std::to_string(::GetLastError());
    return 0;
  }
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  // Looks every 20 ms, up to 1500 times. The time spent reading is not counted, so the 30 s are a
  // lower bound.
  for (DWORD waited = 0; waited < 30000; waited += 20) {
    std::string port = ReadAll(folder / "port");
    if (!port.empty()) return std::atoi(port.c_str());
    ::Sleep(20);
  }
  *error = "the server of " + script + " wrote no port in 30 s";
  return 0;
}

void StopPythonServerForTest(const fs::path& folder, bool started) {
  std::ofstream(folder / "stop") << "stop";
  if (started) {
    // The folder is removed only after the server has said it stopped or 10 s have passed, since
    // the server still uses it until then.
    for (DWORD waited = 0; waited < 10000; waited += 20) {
      if (fs::exists(folder / "stopped")) break;
      ::Sleep(20);
    }
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

TestHttpServer::TestHttpServer() {
  // The process id and the counter give each object a folder of its own, also when test programs
  // run side by side.
  static int serial = 0;
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  folder_ = fs::path(temp) / (L"corvane_http_server_" +
                              std::to_wstring(::GetCurrentProcessId()) + L"_" +
                              std::to_wstring(++serial));
  std::error_code error;
  // Clears what an earlier process with the same id may have left; an old port or stop file would
  // mislead this run. The error is overwritten by the next call, whose result decides.
  fs::remove_all(folder_, error);
  fs::create_directories(folder_, error);
  if (error) {
    start_error_ = "cannot make " + folder_.string() + ": " + error.message();
    return;
  }
  // Stays 0 on failure, which is what started() tests.
  port_ = StartPythonServerForTest(CORVANE_HTTP_SERVER_SCRIPT, folder_,
                                   &start_error_);
}

TestHttpServer::~TestHttpServer() {
  StopPythonServerForTest(folder_, port_ != 0);
}

std::string TestHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> TestHttpServer::Requests() const {
  std::vector<RecordedRequest> requests;
  // Numbers start at 1, and the list ends at two missing numbers in a row. With records 1 and 3,
  // number 2 is skipped because 3 exists, and the loop stops at 4.
  for (int number = 1;; ++number) {
    if (!fs::exists(folder_ / ("request-" + std::to_string(number) + ".txt"))) {
      // A later request may have been recorded before an earlier one.
      if (!fs::exists(folder_ /
                      ("request-" + std::to_string(number + 1) + ".txt"))) {
        break;
      }
      continue;
    }
    requests.push_back(ParseRecord(folder_, number));
  }
  return requests;
}

bool TestHttpServer::WaitForRequests(size_t count, DWORD milliseconds) const {
  // Counts before it looks at the time, so a limit of 0 still checks once.
  for (DWORD waited = 0;; waited += 20) {
    if (Requests().size() >= count) return true;
    if (waited >= milliseconds) return false;
    ::Sleep(20);
  }
}
