#ifndef SHELL_HTTP_URL_H_
#define SHELL_HTTP_URL_H_

// The addresses the program's HTTP client talks to: HTTPS to any host, and
// plain HTTP to this machine's loopback address only (a collector or an
// update server run on the machine itself, as tests do). Plain code, so the
// rule is checked on every platform.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One URL the client may use, in parts.
struct ParsedUrl {
  bool secure = true;  // https
  std::string host;    // "example.com", "127.0.0.1", "::1" (no brackets)
  uint16_t port = 0;   // The scheme's when the URL names none.
  std::string path;    // From the first "/" on, query included; "/" if none.
};

// `https://host[:port][/...]`, `http://127.0.0.1[:port][/...]` or
// `http://[::1][:port][/...]`, with a lower-case scheme; nothing else: no
// user name or password, no fragment, no empty or out-of-range port, no
// other plain-HTTP host (not even "localhost", which a hosts file can
// point elsewhere), no spaces or control characters anywhere.
std::optional<ParsedUrl> ParseAllowedUrl(std::string_view url);

inline bool IsAllowedUrl(std::string_view url) {
  return ParseAllowedUrl(url).has_value();
}

#endif  // SHELL_HTTP_URL_H_
