/*
 * Runs SendHttpRequest against a real HTTP server on the loopback address and checks both ends:
 * the response the client returns and the request the server recorded. One server serves the whole
 * suite, so its records pile up from test to test; tests look at the last record or compare counts
 * taken before and after. The first segment of the URL's path picks the server's behaviour, such
 * as echoing, redirecting or not answering.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "shell/http_client.h"
#include "shell/http_server_for_test.h"

namespace {

class HttpClientTest : public testing::Test {
 protected:
  // Started once for the suite, because each start launches a Python process and waits for its
  // port.
  static void SetUpTestSuite() { server_ = new TestHttpServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // A fatal failure in SetUp keeps the test's body from running, so a server that did not start is
  // reported with its reason.
  void SetUp() override {
    ASSERT_TRUE(server_->started()) << server_->start_error();
  }

  // The request the server received last.
  static RecordedRequest Last() {
    std::vector<RecordedRequest> requests = server_->Requests();
    return requests.empty() ? RecordedRequest() : requests.back();
  }

  static TestHttpServer* server_;
};

TestHttpServer* HttpClientTest::server_ = nullptr;

TEST_F(HttpClientTest, PostsTheBodyAndHeadersAndReadsTheAnswer) {
  HttpRequest request;
  request.method = "POST";
  request.url = server_->Url("/echo/path?q=1");
  request.headers = {{"Content-Type", "application/octet-stream"},
                     {"X-Test", "value 1"}};
  // The length 13 is given because the literal holds a null byte, at which the string would
  // otherwise end: 6 + 1 + 4 + 2 bytes. The 300013 bytes in all need at least 19 rounds of the
  // client's 16384-byte buffer.
  request.body = std::string("binary\0body\r\n", 13) + std::string(300000, 'b');
  HttpResponse response = SendHttpRequest(request);
  ASSERT_EQ(response.error, 0u) << response.error_text;
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, request.body);
  EXPECT_EQ(response.headers["content-length"],
            std::to_string(request.body.size()));

  RecordedRequest received = Last();
  EXPECT_EQ(received.method, "POST");
  EXPECT_EQ(received.path, "/echo/path?q=1");
  EXPECT_EQ(received.headers["x-test"], "value 1");
  EXPECT_EQ(received.headers["content-type"], "application/octet-stream");
  EXPECT_EQ(received.body, request.body);
  // Without an offset no Range header may be sent.
  EXPECT_EQ(received.headers.count("range"), 0u);
}

TEST_F(HttpClientTest, AsksForTheRestFromAnOffset) {
  HttpRequest request;
  request.url = server_->Url("/range");
  request.range_start = 990;
  HttpResponse response = SendHttpRequest(request);
  ASSERT_EQ(response.error, 0u) << response.error_text;
  EXPECT_EQ(response.status, 206);
  // The ten bytes from offset 990 to 999.
  EXPECT_EQ(response.body, "0123456789");
  EXPECT_EQ(Last().headers["range"], "bytes=990-");
}

TEST_F(HttpClientTest, StreamsTheBodyIntoASinkThatMayStopIt) {
  HttpRequest request;
  request.url = server_->Url("/big?size=200000");
  std::string streamed;
  HttpResponse response =
      SendHttpRequest(request, [&](const char* data, size_t size) {
        streamed.append(data, size);
        return true;
      });
  ASSERT_EQ(response.error, 0u) << response.error_text;
  EXPECT_EQ(response.status, 200);
  // With a sink the bytes go only there.
  EXPECT_TRUE(response.body.empty());
  EXPECT_EQ(streamed, std::string(200000, 'x'));

  // The sink refuses its first piece. The count of one shows that the client stops reading at once
  // and does not offer it the rest.
  size_t calls = 0;
  response = SendHttpRequest(request, [&](const char*, size_t) {
    ++calls;
    return false;
  });
  EXPECT_EQ(response.error, static_cast<unsigned long>(ERROR_CANCELLED))
      << response.error_text;
  EXPECT_EQ(calls, 1u);
}

TEST_F(HttpClientTest, RefusesABodyOverTheLimit) {
  HttpRequest request;
  request.url = server_->Url("/big?size=5000");
  // One byte below the body's size must fail and the exact size must pass, which pins the
  // comparison in the client on both sides.
  request.max_response_bytes = 4999;
  HttpResponse response = SendHttpRequest(request);
  EXPECT_EQ(response.error, static_cast<unsigned long>(ERROR_MORE_DATA))
      << response.error_text;
  // The status was read before the body went over the limit, and a failure keeps it.
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.body.empty());
  request.max_response_bytes = 5000;
  response = SendHttpRequest(request);
  EXPECT_EQ(response.error, 0u) << response.error_text;
  EXPECT_EQ(response.body.size(), 5000u);
}

TEST_F(HttpClientTest, GivesRedirectsAndErrorStatusesBack) {
  HttpRequest request;
  request.url = server_->Url("/redirect");
  // Earlier tests have left records on the shared server, so only the difference counts. A
  // followed redirect would add a second request.
  size_t before = server_->Requests().size();
  HttpResponse response = SendHttpRequest(request);
  ASSERT_EQ(response.error, 0u) << response.error_text;
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(response.headers["location"], "/ok/redirected");
  EXPECT_EQ(server_->Requests().size(), before + 1) << "followed the redirect";

  // An error status still arrives with its headers and body, and with no client error, so a caller
  // can read how long to wait.
  request.url = server_->Url("/status/429?retry_after=120");
  response = SendHttpRequest(request);
  ASSERT_EQ(response.error, 0u) << response.error_text;
  EXPECT_EQ(response.status, 429);
  EXPECT_EQ(response.headers["retry-after"], "120");
  EXPECT_EQ(response.body, "status");
}

// The server sends the header twice; the client's map has one entry per name and joins the values
// in order.
TEST_F(HttpClientTest, JoinsRepeatedHeaders) {
  HttpRequest request;
  request.url = server_->Url("/twice");
  HttpResponse response = SendHttpRequest(request);
  ASSERT_EQ(response.error, 0u) << response.error_text;
  EXPECT_EQ(response.headers["x-twice"], "a, b");
}

TEST_F(HttpClientTest, TimesOutOnAServerThatDoesNotAnswer) {
  struct Case {
    const char* path;
  } cases[] = {{"/hang"}, {"/stall"}};
  // The error's code is not pinned, only that there is one, that it has a text and that no part of
  // a body is left.
  for (const Case& c : cases) {
    HttpRequest request;
    request.url = server_->Url(c.path);
    request.timeout = std::chrono::milliseconds(700);
    ULONGLONG start = ::GetTickCount64();
    HttpResponse response = SendHttpRequest(request);
    ULONGLONG took = ::GetTickCount64() - start;
    EXPECT_NE(response.error, 0u) << c.path;
    EXPECT_FALSE(response.error_text.empty()) << c.path;
    EXPECT_TRUE(response.body.empty()) << c.path;
    // A generous limit: the point is that it ends.
    EXPECT_LT(took, 30000u) << c.path;
  }
}

TEST_F(HttpClientTest, FailsOnAClosedConnectionAndAClosedPort) {
  HttpRequest request;
  request.url = server_->Url("/close");
  HttpResponse response = SendHttpRequest(request);
  EXPECT_NE(response.error, 0u);
  // No status line arrived, so the status keeps its zero.
  EXPECT_EQ(response.status, 0);

  // The discard port: nothing listens there on a test machine.
  request.url = "http://127.0.0.1:9/";
  response = SendHttpRequest(request);
  EXPECT_NE(response.error, 0u) << response.error_text;
  EXPECT_EQ(response.status, 0);
}

// Each case breaks one rule: plain http to another host, localhost by name instead of by address,
// a method other than GET and POST, a line break in a header's value or its name, and an empty
// name.
TEST_F(HttpClientTest, RefusesWhatItMustNotSend) {
  size_t before = server_->Requests().size();
  struct Case {
    const char* method;
    std::string url;
    std::pair<std::string, std::string> header;
  } cases[] = {
      {"GET", "http://example.com/", {"X-A", "1"}},
      {"GET",
       "http://localhost:" + std::to_string(server_->port()) + "/ok",
       {"X-A", "1"}},
      {"PUT", server_->Url("/ok"), {"X-A", "1"}},
      {"GET", server_->Url("/ok"), {"X-A", "1\r\nX-Injected: 1"}},
      {"GET", server_->Url("/ok"), {"X-A\nB", "1"}},
      {"GET", server_->Url("/ok"), {"", "1"}},
  };
  for (const Case& c : cases) {
    HttpRequest request;
    request.method = c.method;
    request.url = c.url;
    request.headers = {c.header};
    HttpResponse response = SendHttpRequest(request);
    EXPECT_EQ(response.error,
              static_cast<unsigned long>(ERROR_INVALID_PARAMETER))
        << c.method << " " << c.url << " " << response.error_text;
    EXPECT_EQ(response.status, 0);
  }
  // The refusal comes before sending: the cases whose URL points at the test server left no record
  // there.
  EXPECT_EQ(server_->Requests().size(), before);
}

}  // namespace
