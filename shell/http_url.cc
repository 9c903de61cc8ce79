/*
 * Splits a URL into scheme, host, port and path, and accepts only what the client may send to:
 * https hosts, and plain http on the loopback addresses. It works on views into the caller's text
 * and copies the host and path at the end. The first rule broken gives nullopt, with no reason.
 */
#include "shell/http_url.h"

namespace {

bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Printable ASCII without spaces: what may appear in a URL as sent.
bool IsUrlCharacter(char c) { return c > 0x20 && c < 0x7f; }

// "" or ":<1..65535>"; false for anything else.
bool ParsePort(std::string_view text, uint16_t default_port, uint16_t* port) {
  if (text.empty()) {
    *port = default_port;
    return true;
  }
  // ":65535" is the longest form, six characters. Five digits make at most 99999, so `value`
  // cannot overflow before the range check.
  if (text[0] != ':' || text.size() < 2 || text.size() > 6) return false;
  uint32_t value = 0;
  for (char c : text.substr(1)) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

std::optional<ParsedUrl> ParseAllowedUrl(std::string_view url) {
  for (char c : url) {
    if (!IsUrlCharacter(c)) return std::nullopt;
  }
  constexpr std::string_view kHttps = "https://";
  constexpr std::string_view kHttp = "http://";
  ParsedUrl parsed;
  std::string_view rest;
  if (url.substr(0, kHttps.size()) == kHttps) {
    rest = url.substr(kHttps.size());
  } else if (url.substr(0, kHttp.size()) == kHttp) {
    parsed.secure = false;
    rest = url.substr(kHttp.size());
  } else {
    return std::nullopt;
  }
  // Without a path, query or fragment this is npos, and the authority is the whole rest.
  size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view path =
      authority_end == std::string_view::npos ? "" : rest.substr(authority_end);
  if (path.find('#') != std::string_view::npos) return std::nullopt;
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host;
  std::string_view port_text;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // In "[::1]:8080" the bracket closes at 4, which gives the host "::1" and the port text
    // ":8080". The host is kept without its brackets.
    host = authority.substr(1, close - 1);
    port_text = authority.substr(close + 1);
    // Only the loopback address is accepted in brackets.
    if (host != "::1") return std::nullopt;
  } else {
    size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    port_text = colon == std::string_view::npos ? "" : authority.substr(colon);
    if (host.empty()) return std::nullopt;
    for (char c : host) {
      if (!IsHostCharacter(c)) return std::nullopt;
    }
    if (host.front() == '.' || host.front() == '-') return std::nullopt;
  }
  // Compared as text, so "localhost" is refused on plain http: a name has to be resolved and need
  // not lead to this machine.
  if (!parsed.secure && host != "127.0.0.1" && host != "::1") {
    return std::nullopt;
  }
  if (!ParsePort(port_text, parsed.secure ? 443 : 80, &parsed.port)) {
    return std::nullopt;
  }
  parsed.host = std::string(host);
  if (path.empty()) {
    parsed.path = "/";
  } else if (path[0] == '?') {
    parsed.path = "/" + std::string(path);
  } else {
    parsed.path = std::string(path);
  }
  return parsed;
}
