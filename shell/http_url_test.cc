#include "shell/http_url.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
  const char* url;
  bool allowed;
  // What an allowed URL parses to.
  bool secure = false;
  const char* host = "";
  uint16_t port = 0;
  const char* path = "";
};

class HttpUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(HttpUrlTest, AcceptsOnlyHttpsAndLoopbackHttp) {
  const UrlCase& c = GetParam();
  std::optional<ParsedUrl> parsed = ParseAllowedUrl(c.url);
  ASSERT_EQ(parsed.has_value(), c.allowed) << c.url;
  EXPECT_EQ(IsAllowedUrl(c.url), c.allowed) << c.url;
  if (!c.allowed) return;
  EXPECT_EQ(parsed->secure, c.secure) << c.url;
  EXPECT_EQ(parsed->host, c.host) << c.url;
  EXPECT_EQ(parsed->port, c.port) << c.url;
  EXPECT_EQ(parsed->path, c.path) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, HttpUrlTest,
    testing::Values(
        UrlCase{"https://o0.ingest.example.com/api/42/minidump/?sentry_key=k",
                true, true, "o0.ingest.example.com", 443,
                "/api/42/minidump/?sentry_key=k"},
        UrlCase{"https://example.com", true, true, "example.com", 443, "/"},
        UrlCase{"https://example.com:8443/up", true, true, "example.com", 8443,
                "/up"},
        UrlCase{"https://example.com?x=1", true, true, "example.com", 443,
                "/?x=1"},
        UrlCase{"https://[::1]:9/a", true, true, "::1", 9, "/a"},
        UrlCase{"http://127.0.0.1:8080/ok", true, false, "127.0.0.1", 8080,
                "/ok"},
        UrlCase{"http://127.0.0.1/", true, false, "127.0.0.1", 80, "/"},
        UrlCase{"http://[::1]:65535/x", true, false, "::1", 65535, "/x"},
        // Plain HTTP anywhere else, other schemes, and odd forms.
        UrlCase{"http://example.com/", false},
        UrlCase{"http://localhost:8080/", false},
        UrlCase{"http://127.0.0.2/", false},
        UrlCase{"http://127.0.0.1.example.com/", false},
        UrlCase{"http://[::2]/", false},
        UrlCase{"https://[2001:db8::1]/", false},
        UrlCase{"HTTPS://example.com/", false},
        UrlCase{"ftp://example.com/", false}, UrlCase{"file:///C:/x", false},
        UrlCase{"//example.com/", false}, UrlCase{"", false},
        UrlCase{"https://", false}, UrlCase{"https:///path", false},
        UrlCase{"https://user:secret@example.com/", false},
        UrlCase{"http://x@127.0.0.1/", false},
        UrlCase{"https://example.com:/", false},
        UrlCase{"https://example.com:0/", false},
        UrlCase{"https://example.com:65536/", false},
        UrlCase{"https://example.com:12a/", false},
        UrlCase{"https://example.com/a#frag", false},
        UrlCase{"https://exa mple.com/", false},
        UrlCase{"https://example.com/a b", false},
        UrlCase{"https://example.com/\r\nX-Injected: 1", false},
        UrlCase{"https://ex_ample.com/", false},
        UrlCase{"https://-example.com/", false},
        UrlCase{"https://[::1/", false}));

}  // namespace
