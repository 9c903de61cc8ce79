#ifndef SHELL_HTTP_SERVER_FOR_TEST_H_
#define SHELL_HTTP_SERVER_FOR_TEST_H_

// A test's own HTTP server on 127.0.0.1 (shell/http_server_for_test.py, run
// on the Linux side by Debian's Python: Wine starts Unix programs too), with
// what it received:
//
//   TestHttpServer server;
//   ASSERT_TRUE(server.started()) << server.start_error();
//   request.url = server.Url("/ok/minidump");
//   ... send ...
//   std::vector<RecordedRequest> requests = server.Requests();
//
// The URL's first path segment chooses the answer (see the script). The
// server and its folder go with the object; it ends by itself after a few
// minutes if the test dies first.

#include <windows.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "shell/unix_path_for_test.h"

struct RecordedRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // Lower-cased names.
  uint64_t body_length = 0;                    // As received.
  std::string body;  // Gzip undone when the request said so.
  bool multipart_ok = false;
  std::string multipart_error;
  std::map<std::string, std::string> fields;
  // The multipart body's files: field name, then file name and bytes.
  std::map<std::string, std::pair<std::string, std::string>> files;
};

class TestHttpServer {
 public:
  TestHttpServer();
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  bool started() const { return port_ != 0; }
  const std::string& start_error() const { return start_error_; }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + `path`.
  std::string Url(const std::string& path) const;

  // The requests read whole so far, in their order of arrival.
  std::vector<RecordedRequest> Requests() const;
  // Waits until at least `count` requests were read; false when the time
  // (a generous limit) was up first.
  bool WaitForRequests(size_t count, DWORD milliseconds = 60000) const;

 private:
  std::filesystem::path folder_;
  int port_ = 0;
  std::string start_error_;
};

// What both test servers share: starts `/usr/bin/python3 <script> <folder>`
// (the Linux path of `folder`) and returns the port the script wrote into
// <folder>/port, or 0 with `error` set. The script serves until
// <folder>/stop appears, and then writes <folder>/stopped.
int StartPythonServerForTest(const std::string& script,
                             const std::filesystem::path& folder,
                             std::string* error);
// Asks that server to stop, waits a few seconds for it (when it `started`),
// and removes `folder`.
void StopPythonServerForTest(const std::filesystem::path& folder, bool started);

#endif  // SHELL_HTTP_SERVER_FOR_TEST_H_
