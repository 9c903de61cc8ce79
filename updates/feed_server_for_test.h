#ifndef UPDATES_FEED_SERVER_FOR_TEST_H_
#define UPDATES_FEED_SERVER_FOR_TEST_H_

// For tests under Wine: a static web host of the test's own on 127.0.0.1
// (updates/feed_server_for_test.py, run by Debian's Python on the Linux
// side), serving the files the test puts in www():
//
//   FeedServerForTest server;
//   ASSERT_TRUE(server.started()) << server.start_error();
//   server.Put("appcast.xml", feed);
//   offer.url = server.Url("/files/package.msi");
//
// The path's first segment chooses the way of answering (see the script).
// The server and its folder go with the object; it ends by itself after a
// few minutes if the test dies first.

#include <filesystem>
#include <string>
#include <vector>

class FeedServerForTest {
 public:
  FeedServerForTest();
  ~FeedServerForTest();
  FeedServerForTest(const FeedServerForTest&) = delete;
  FeedServerForTest& operator=(const FeedServerForTest&) = delete;

  bool started() const { return port_ != 0; }
  const std::string& start_error() const { return start_error_; }
  // "http://127.0.0.1:<port>" + `path`.
  std::string Url(const std::string& path) const;
  // Writes www/<name>.
  void Put(const std::string& name, const std::string& content) const;
  // The requests so far: "<method> <path> <Range header or ->".
  std::vector<std::string> Requests() const;

 private:
  std::filesystem::path folder_;
  int port_ = 0;
  std::string start_error_;
};

#endif  // UPDATES_FEED_SERVER_FOR_TEST_H_
