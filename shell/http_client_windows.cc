// The HTTP client on WinHTTP. Each request has a session of its own: the
// client is used a few times per run, and a session per request keeps one
// request's proxy and timeouts from touching another's. winhttp.dll is
// loaded at the first request, from System32 only: a program that links the
// client but sends nothing at start (corvane.exe) does not pay for loading
// it and the DLLs it brings (about 3.5 MB of memory under Wine).
#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>

#include "firebase_app/no_destructor.h"
#include "shell/http_client.h"
#include "shell/http_url.h"

namespace {

constexpr wchar_t kUserAgent[] = L"corvane";

// The WinHTTP functions the client calls, looked up once.
struct WinHttp {
  // decltype only reads the declared type, so each pointer gets the signature and calling
  // convention from winhttp.h without the program importing the function.
  decltype(&::WinHttpOpen) open = nullptr;
  decltype(&::WinHttpCloseHandle) close_handle = nullptr;
  decltype(&::WinHttpSetTimeouts) set_timeouts = nullptr;
  decltype(&::WinHttpConnect) connect = nullptr;
  decltype(&::WinHttpOpenRequest) open_request = nullptr;
  decltype(&::WinHttpSetOption) set_option = nullptr;
  decltype(&::WinHttpGetIEProxyConfigForCurrentUser)
      get_ie_proxy_config_for_current_user = nullptr;
  decltype(&::WinHttpGetProxyForUrl) get_proxy_for_url = nullptr;
  decltype(&::WinHttpSendRequest) send_request = nullptr;
  decltype(&::WinHttpReceiveResponse) receive_response = nullptr;
  decltype(&::WinHttpQueryHeaders) query_headers = nullptr;
  decltype(&::WinHttpReadData) read_data = nullptr;
  DWORD load_error = 0;  // Set when the DLL or a function is missing.
};

// Function is deduced from the table's field, so the address found takes that field's signature. A
// name that the DLL does not export shows up only at run time, as a null pointer and a false
// result.
template <typename Function>
bool Find(HMODULE module, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(
      reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
  return *function != nullptr;
}

// Never unloaded: requests may run on any thread until the process ends.
const WinHttp& Api() {
  // The static is built once: threads that arrive during the first call wait for it, and later
  // calls just read the table. A failed load is kept too, so it is not tried again in this
  // process.
  static const firebase::NoDestructor<WinHttp> api([] {
    WinHttp loaded;
    WinHttp* table = &loaded;
    HMODULE module =
        ::LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
      table->load_error = ::GetLastError();
      return loaded;
    }
    // The chain stops at the first name that is missing and leaves the pointers after it null. A
    // caller therefore has to look at load_error before it uses the table.
    bool found =
        Find(module, "WinHttpOpen", &table->open) &&
        Find(module, "WinHttpCloseHandle", &table->close_handle) &&
        Find(module, "WinHttpSetTimeouts", &table->set_timeouts) &&
        Find(module, "WinHttpConnect", &table->connect) &&
        Find(module, "WinHttpOpenRequest", &table->open_request) &&
        Find(module, "WinHttpSetOption", &table->set_option) &&
        Find(module, "WinHttpGetIEProxyConfigForCurrentUser",
             &table->get_ie_proxy_config_for_current_user) &&
        Find(module, "WinHttpGetProxyForUrl", &table->get_proxy_for_url) &&
        Find(module, "WinHttpSendRequest", &table->send_request) &&
        Find(module, "WinHttpReceiveResponse", &table->receive_response) &&
        Find(module, "WinHttpQueryHeaders", &table->query_headers) &&
        Find(module, "WinHttpReadData", &table->read_data);
    if (!found) table->load_error = ERROR_PROC_NOT_FOUND;
    return loaded;
  }());
  return *api;
}

// unique_ptr skips the deleter for a null handle, so a failed open closes nothing. A handle exists
// only after the table was loaded whole, so close_handle is set by then.
struct InternetCloser {
  void operator()(HINTERNET handle) const { Api().close_handle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

// The URL's parts and the header texts are ASCII (IsAllowedUrl and the
// header check see to it).
std::wstring Widen(const std::string& text) {
  // Copies each char by value, which is right only below 0x80: where char is signed, the byte 0xE9
  // would become 0xFFE9.
  return std::wstring(text.begin(), text.end());
}

// Server headers may hold characters beyond ASCII; each such UTF-16 unit becomes one '?', so the
// result has exactly `size` characters and offsets stay the same.
std::string Narrow(const wchar_t* text, size_t size) {
  std::string narrow;
  narrow.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    wchar_t c = text[i];
    narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return narrow;
}

// Works on a copy and keeps the status and headers read so far, so a caller can still see a 200
// whose body failed. The body is cleared so that a part of it cannot pass for the whole.
HttpResponse Failure(HttpResponse response, const char* step, DWORD error) {
  response.error = error;
  response.error_text =
      std::string(step) + " failed, error " + std::to_string(error);
  response.body.clear();
  return response;
}

// CR or LF ends a header line, so a text holding one would start another header when
// SendHttpRequest joins the lines.
bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

// The method is compared exactly, so "get" is refused. A header needs a name, but its value may be
// empty. Bytes from 0x80 up are refused because Widen cannot convert them.
bool IsValidRequest(const HttpRequest& request) {
  if (request.method != "GET" && request.method != "POST") return false;
  for (const auto& header : request.headers) {
    if (header.first.empty() || HasLineBreak(header.first) ||
        HasLineBreak(header.second)) {
      return false;
    }
    for (char c : header.first + header.second) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
  }
  return true;
}

// WinHTTP takes a timeout of 0 as no limit, so zero and negative values become 1 ms. The upper
// bound keeps the later cast to int from turning negative: 3000000000 ms becomes 2147483647.
DWORD TimeoutMilliseconds(std::chrono::milliseconds timeout) {
  auto count = timeout.count();
  if (count <= 0) return 1;
  if (count > 0x7fffffff) return 0x7fffffff;
  return static_cast<DWORD>(count);
}

// Points `request_handle` at the proxy the user's settings give for `url`
// (automatic detection, a configuration script or a named proxy); leaves
// it direct when they give none or cannot be read.
void ApplySystemProxy(HINTERNET session, HINTERNET request_handle,
                      const std::wstring& url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user = {};
  if (!Api().get_ie_proxy_config_for_current_user(&user)) return;
  WINHTTP_PROXY_INFO info = {};
  bool found = false;
  // A configuration script's address wins over automatic detection: when the user has both set,
  // only the script is asked.
  if (user.fAutoDetect || user.lpszAutoConfigUrl != nullptr) {
    WINHTTP_AUTOPROXY_OPTIONS options = {};
    if (user.lpszAutoConfigUrl != nullptr) {
      options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = user.lpszAutoConfigUrl;
    } else {
      options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags =
          WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    // Lets WinHTTP log on with the user's own credentials if the server holding the script asks
    // for them.
    options.fAutoLogonIfChallenged = TRUE;
    // This may go to the network to find and fetch the script, before the request itself is sent.
    // On success the strings in `info` belong to this function.
    found = Api().get_proxy_for_url(session, url.c_str(), &options, &info);
  }
  // The named proxy is the fallback, also when the script or the detection was tried and failed.
  if (!found && user.lpszProxy != nullptr) {
    info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    info.lpszProxy = user.lpszProxy;
    info.lpszProxyBypass = user.lpszProxyBypass;
    // The two strings now belong to `info`. Without clearing them here, the calls at the end would
    // free the same memory twice.
    user.lpszProxy = nullptr;
    user.lpszProxyBypass = nullptr;
    found = true;
  }
  if (found) {
    // Set on the request, not the session, and before the strings in `info` are freed below.
    Api().set_option(request_handle, WINHTTP_OPTION_PROXY, &info, sizeof(info));
  }
  ::GlobalFree(info.lpszProxy);
  ::GlobalFree(info.lpszProxyBypass);
  ::GlobalFree(user.lpszProxy);
  ::GlobalFree(user.lpszProxyBypass);
  ::GlobalFree(user.lpszAutoConfigUrl);
}

// "Name: value" lines after the status line; names lower-cased.
void ParseHeaders(const std::string& raw,
                  std::map<std::string, std::string>* headers) {
  // Starting at the first line break skips the status line. In "HTTP/1.1 200 OK\r\nA: b\r\n\r\n"
  // the break is at 15, so the first header line runs from 17 to 21. Text without a break gives no
  // headers.
  size_t start = raw.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    size_t end = raw.find("\r\n", start);
    std::string line = raw.substr(
        start, end == std::string::npos ? std::string::npos : end - start);
    // Moved on before the checks below, so that a skipped line cannot make the loop read it again.
    // After the last line this is npos, which ends the loop.
    start = end;
    size_t colon = line.find(':');
    // Drops the blank line that closes the headers, and lines without a name.
    if (colon == std::string::npos || colon == 0) continue;
    std::string name = line.substr(0, colon);
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
      return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    size_t value_start = line.find_first_not_of(" \t", colon + 1);
    std::string value =
        value_start == std::string::npos ? "" : line.substr(value_start);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
      value.pop_back();
    }
    // emplace leaves an existing entry alone, so a repeated name is joined to it in order of
    // arrival: "X-Twice: a" and "x-twice: b" give "a, b".
    auto inserted = headers->emplace(name, value);
    if (!inserted.second) inserted.first->second += ", " + value;
  }
}

// The number flag makes WinHTTP write a DWORD instead of digits as text. `status` is left as it
// was on failure.
bool QueryStatus(HINTERNET request_handle, int* status) {
  DWORD code = 0;
  DWORD size = sizeof(code);
  if (!Api().query_headers(
          request_handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
          WINHTTP_HEADER_NAME_BY_INDEX, &code, &size,
          WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  *status = static_cast<int>(code);
  return true;
}

// Fails quietly: if the headers cannot be read, the map stays as it was and the request goes on to
// its body.
void QueryHeaders(HINTERNET request_handle,
                  std::map<std::string, std::string>* headers) {
  DWORD size = 0;
  // Asked without a buffer, the call fails on purpose and puts the needed size, in bytes, into
  // `size`.
  Api().query_headers(request_handle, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                      WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &size, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return;
  // `size` counts bytes and wchar_t has two here, so 50 bytes give 25 characters, plus one spare.
  // After the second call `size` is the length without the terminating null, which is what Narrow
  // needs.
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  if (!Api().query_headers(request_handle, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                           WINHTTP_HEADER_NAME_BY_INDEX, &raw[0], &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return;
  }
  ParseHeaders(Narrow(raw.data(), size / sizeof(wchar_t)), headers);
}

}  // namespace

// Blocks until the answer is read whole or a step fails. A status such as 302 or 429 is an answer,
// not a failure: `error` tells only whether the exchange itself worked, and `error_text` names the
// step that did not.
HttpResponse SendHttpRequest(const HttpRequest& request,
                             const HttpBodySink& sink) {
  HttpResponse response;
  // Checked before the first call to Api(), so a refused request neither loads the DLL nor touches
  // the network.
  std::optional<ParsedUrl> url = ParseAllowedUrl(request.url);
  if (!url || !IsValidRequest(request)) {
    return Failure(response, "checking the request", ERROR_INVALID_PARAMETER);
  }
  if (Api().load_error != 0) {
    return Failure(response, "loading winhttp.dll", Api().load_error);
  }
  // These are the two hosts that ParseAllowedUrl lets through on plain http. Requests to them skip
  // the user's proxy, which could not reach this machine's own loopback address.
  bool loopback = url->host == "127.0.0.1" || url->host == "::1";
  // The session starts without a proxy; ApplySystemProxy adds one to the request later. The three
  // handles are declared parent first, so they are closed in the reverse order: request,
  // connection, session.
  InternetHandle session(Api().open(kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY,
                                    WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return Failure(response, "WinHttpOpen", ::GetLastError());
  // The same limit is given to resolving, connecting, sending and receiving. It bounds each wait
  // by itself, so the whole request may take longer than `request.timeout`.
  DWORD timeout = TimeoutMilliseconds(request.timeout);
  if (!Api().set_timeouts(session.get(), static_cast<int>(timeout),
                          static_cast<int>(timeout), static_cast<int>(timeout),
                          static_cast<int>(timeout))) {
    return Failure(response, "WinHttpSetTimeouts", ::GetLastError());
  }
  std::wstring host = Widen(url->host);
  // Only makes a handle for the host and port; the connection is opened when the request is sent.
  InternetHandle connection(
      Api().connect(session.get(), host.c_str(), url->port, 0));
  if (!connection) return Failure(response, "WinHttpConnect", ::GetLastError());
  std::wstring method = Widen(request.method);
  std::wstring path = Widen(url->path);
  InternetHandle request_handle(Api().open_request(
      connection.get(), method.c_str(), path.c_str(), nullptr,
      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
      url->secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request_handle) {
    return Failure(response, "WinHttpOpenRequest", ::GetLastError());
  }
  // WinHttpSetTimeouts does not bound the wait for the answer's start
  // everywhere (Wine's default is infinite).
  Api().set_option(request_handle.get(),
                   WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &timeout,
                   sizeof(timeout));
  // A redirect is handed back with its own status and Location. Following it here would send the
  // request to an address that ParseAllowedUrl has not checked.
  DWORD redirect_policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  Api().set_option(request_handle.get(), WINHTTP_OPTION_REDIRECT_POLICY,
                   &redirect_policy, sizeof(redirect_policy));
  DWORD disable = WINHTTP_DISABLE_REDIRECTS;
  Api().set_option(request_handle.get(), WINHTTP_OPTION_DISABLE_FEATURE,
                   &disable, sizeof(disable));
  if (!loopback) {
    ApplySystemProxy(session.get(), request_handle.get(), Widen(request.url));
  }

  std::wstring headers;
  for (const auto& header : request.headers) {
    headers += Widen(header.first) + L": " + Widen(header.second) + L"\r\n";
  }
  // An offset of 990 gives "Range: bytes=990-", and 0 sends no such header. A server may ignore
  // the range and answer 200 with the whole body, so a caller that resumes has to look for 206.
  if (request.range_start > 0) {
    headers +=
        L"Range: bytes=" + std::to_wstring(request.range_start) + L"-\r\n";
  }
  const std::string& body = request.body;
  // WinHTTP takes the length as a DWORD; the cast below would cut a larger size down to its low 32
  // bits.
  if (body.size() > 0xffffffffu) {
    return Failure(response, "checking the request", ERROR_INVALID_PARAMETER);
  }
  DWORD body_size = static_cast<DWORD>(body.size());
  // A header length of -1 makes WinHTTP measure the null-terminated text. The body is passed
  // whole, with its size as the total length too, so no further write follows.
  if (!Api().send_request(
          request_handle.get(),
          headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
          headers.empty() ? 0 : static_cast<DWORD>(-1L),
          body_size == 0 ? WINHTTP_NO_REQUEST_DATA
                         : const_cast<char*>(body.data()),
          body_size, body_size, 0)) {
    return Failure(response, "WinHttpSendRequest", ::GetLastError());
  }
  // Waits for the status line and headers; the queries and reads below work only after it.
  if (!Api().receive_response(request_handle.get(), nullptr)) {
    return Failure(response, "WinHttpReceiveResponse", ::GetLastError());
  }
  if (!QueryStatus(request_handle.get(), &response.status)) {
    return Failure(response, "reading the status", ::GetLastError());
  }
  QueryHeaders(request_handle.get(), &response.headers);

  uint64_t received = 0;
  char buffer[16384];
  for (;;) {
    DWORD read = 0;
    if (!Api().read_data(request_handle.get(), buffer, sizeof(buffer), &read)) {
      return Failure(response, "WinHttpReadData", ::GetLastError());
    }
    // A successful read of no bytes is the end of the body.
    if (read == 0) break;
    received += read;
    // Checked before the bytes are passed on, so neither the sink nor `response.body` gets more
    // than the limit. A body of exactly the limit passes.
    if (received > request.max_response_bytes) {
      return Failure(response, "reading a body over the limit",
                     ERROR_MORE_DATA);
    }
    if (sink) {
      // The sink gets the bytes as they arrive and may already hold some when a later read fails,
      // so it must not take them for a whole body before this function returns without an error.
      if (!sink(buffer, read)) {
        return Failure(response, "the body's receiver", ERROR_CANCELLED);
      }
    } else {
      response.body.append(buffer, read);
    }
  }
  return response;
}
