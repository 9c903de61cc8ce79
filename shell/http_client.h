#ifndef SHELL_HTTP_CLIENT_H_
#define SHELL_HTTP_CLIENT_H_

// The program's one HTTP client, for the few requests it makes of servers
// that the team runs (crash reports, updates). Blocking: call it from a
// background thread, never from the window's thread.
//
//   HttpRequest request;
//   request.method = "POST";
//   request.url = "https://collector.example.com/submit";
//   request.headers = {{"Content-Type", "text/plain"}};
//   request.body = "hello";
//   HttpResponse response = SendHttpRequest(request);
//   if (response.error != 0) ... failed: response.error_text says why ...
//
// Only URLs that IsAllowedUrl accepts are used (shell/http_url.h); any other
// is refused before anything is sent (status 0, ERROR_INVALID_PARAMETER).
// The request goes through the system's proxy settings (a direct connection
// for the loopback address), follows no redirect (a 3xx comes back as the
// status, with its "location" header), and checks the server's certificate
// as the system does.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST".
  std::string url;
  // Sent as given; names and values must not hold line breaks (a request
  // with one is refused).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // Sent with POST.
  // More than 0: asks for the body from this byte on ("Range: bytes=N-"),
  // to resume a download.
  uint64_t range_start = 0;
  // Bounds each step: the name lookup, the connection, sending, the wait
  // for the answer's start and every wait for more of it.
  std::chrono::milliseconds timeout{60000};
  // A longer body is an error (the body is dropped), also with a sink.
  uint64_t max_response_bytes = 1 << 20;
};

struct HttpResponse {
  // The answer's status; 0 when none came. Kept when the body then failed.
  int status = 0;
  // Names lower-cased; a header given several times has its values joined
  // with ", ".
  std::map<std::string, std::string> headers;
  std::string body;  // Empty when a sink took it.
  // 0 when the whole answer arrived; else the system's or WinHTTP's error
  // code (ERROR_INVALID_PARAMETER for a refused request, ERROR_MORE_DATA for
  // a body over the limit, ERROR_CANCELLED when the sink stopped it).
  unsigned long error = 0;
  std::string error_text;  // One line, for a log.
};

// Called with each piece of the body in order; returns false to stop, which
// makes the response fail (ERROR_CANCELLED).
using HttpBodySink = std::function<bool(const char* data, size_t size)>;

// Sends `request` and waits for the whole answer. With a `sink`, the body
// goes there as it arrives instead of into `body`.
HttpResponse SendHttpRequest(const HttpRequest& request,
                             const HttpBodySink& sink = {});

#endif  // SHELL_HTTP_CLIENT_H_
