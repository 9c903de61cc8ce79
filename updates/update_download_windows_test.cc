// Downloading and checking packages under Wine, from a server of the
// test's own on 127.0.0.1.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "firebase_app/temp_dir_for_test.h"
#include "updates/feed_server_for_test.h"
#include "updates/update_download.h"

namespace corvane_update {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Each instance makes its own Ed25519 pair, so two of them hold unrelated keys, which the
// wrong-key cases rely on. The strings carry raw bytes and get their full size before the
// constructor lets libsodium write into them.
struct KeyPair {
  std::string public_key = std::string(crypto_sign_PUBLICKEYBYTES, '\0');
  std::string secret_key = std::string(crypto_sign_SECRETKEYBYTES, '\0');
  KeyPair() {
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(&public_key[0]),
                        reinterpret_cast<unsigned char*>(&secret_key[0]));
  }
  // The signature is detached: it travels in the offer, and the served file holds the package
  // bytes alone. Its size is fixed at crypto_sign_BYTES, so the length output is declined with
  // nullptr.
  std::string Sign(const std::string& data) const {
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(
        reinterpret_cast<unsigned char*>(&signature[0]), nullptr,
        reinterpret_cast<const unsigned char*>(data.data()), data.size(),
        reinterpret_cast<const unsigned char*>(secret_key.data()));
    return signature;
  }
};

// Binary mode keeps Windows from translating line ends in the package. A file that cannot be
// opened gives an empty string, which then fails the comparison with the package.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Directory order is unspecified. The expectations here name one file at most, so an exact match
// does not depend on it.
std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().u8string());
  }
  return names;
}

// The client with a short time limit, for the server that hangs.
HttpResponse SendQuickly(const HttpRequest& request, const HttpBodySink& sink) {
  // The request is const, so a copy takes the new limit; the rest stays as DownloadUpdate asked
  // for it.
  HttpRequest quick = request;
  quick.timeout = std::chrono::milliseconds(1500);
  return SendHttpRequest(quick, sink);
}

// Every test starts with a new server, an empty folder, a new key and an offer that verifies, and
// then spoils one thing. A fatal failure in SetUp keeps the test body from running.
class UpdateDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // sodium_init gives 1 when the library is already set up, so only a negative result is a
    // failure.
    ASSERT_GE(sodium_init(), 0);
    ASSERT_TRUE(server_.started()) << server_.start_error();
    // Made-up package bytes, more than one piece of the client's reads.
    for (int i = 0; i < 100000; ++i) package_.push_back(char(i * 7 + i / 251));
    server_.Put("corvane.msi", package_);
    // The version is also part of the file names that Final() and Part() expect, so the three
    // change together.
    offer_.version = *ParseUpdateVersion("1.0.16.0");
    offer_.url = server_.Url("/files/corvane.msi");
    offer_.length = package_.size();
    // The signature covers all 100000 bytes, so a resumed download verifies only when its pieces
    // join up exactly.
    offer_.signature = key_.Sign(package_);
  }

  std::wstring Folder() const { return folder_.path().wstring(); }
  fs::path Final() const { return folder_.path() / "corvane-1.0.16.0-x64.msi"; }
  // Bytes received so far stay under this name, and the size of this file is where the next
  // request starts.
  fs::path Part() const {
    return folder_.path() / "corvane-1.0.16.0-x64.msi.partial";
  }

  FeedServerForTest server_;
  firebase::ScopedTempDir folder_;
  KeyPair key_;
  // Byte i is i * 7 + i / 251 cut to eight bits. The first term alone repeats every 256 bytes; the
  // second makes byte 256 a 1 where byte 0 is 0, which helps to show pieces joined at a wrong
  // offset.
  std::string package_;
  UpdateOffer offer_;
};

TEST_F(UpdateDownloadTest, ChecksThePackageAndGivesItItsName) {
  DownloadResult result = DownloadUpdate(offer_, key_.public_key, Folder());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(fs::path(result.path), Final());
  EXPECT_EQ(ReadFile(Final()), package_);
  // The exact listing also shows that no .partial file stays beside the finished package.
  EXPECT_THAT(FolderNames(folder_.path()),
              ElementsAre("corvane-1.0.16.0-x64.msi"));
  // Taken again, after checking it anew, without a request.
  size_t requests = server_.Requests().size();
  result = DownloadUpdate(offer_, key_.public_key, Folder());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(server_.Requests().size(), requests);
}

TEST_F(UpdateDownloadTest, RefusesEveryPackageThatDoesNotCheck) {
  std::string flipped = package_;
  // Flipping one bit keeps the length at 100000, so the length check passes and only the signature
  // can tell.
  flipped[54321] = static_cast<char>(flipped[54321] ^ 0x01);
  server_.Put("flipped.msi", flipped);
  // This file has 100001 bytes against the offer's 100000. The last case reaches the same refusal
  // from the other side, with 100000 bytes served against an offer of 99999.
  server_.Put("longer.msi", package_ + "x");
  KeyPair other_key;
  struct Case {
    const char* what;
    std::string path;
    // A plain function pointer takes only lambdas without captures, so the other key comes in as
    // an argument.
    void (*change)(UpdateOffer*, const KeyPair&);
    const char* reason;
  } const cases[] = {
      {"one flipped byte", "/files/flipped.msi",
       [](UpdateOffer*, const KeyPair&) {}, "signature does not verify"},
      {"a signature by another key", "/files/corvane.msi",
       [](UpdateOffer* offer, const KeyPair& other) {
         offer->signature = other.Sign("not the package");
       },
       "signature does not verify"},
      {"a file longer than the feed says", "/files/longer.msi",
       [](UpdateOffer*, const KeyPair&) {}, "more than the feed's length"},
      {"a feed length short of the file", "/files/corvane.msi",
       [](UpdateOffer* offer, const KeyPair&) { offer->length -= 1; },
       "more than the feed's length"},
  };
  // The cases share one version and so one file name. A file left by one of them would be picked
  // up by the next, which is why the folder has to be empty after each round.
  for (const Case& c : cases) {
    UpdateOffer offer = offer_;
    offer.url = server_.Url(c.path);
    c.change(&offer, other_key);
    DownloadResult result = DownloadUpdate(offer, key_.public_key, Folder());
    EXPECT_FALSE(result.ok) << c.what;
    EXPECT_THAT(result.error, HasSubstr(c.reason)) << c.what;
    EXPECT_THAT(FolderNames(folder_.path()), IsEmpty()) << c.what;
  }
}

TEST_F(UpdateDownloadTest, FailsWithoutAFileWhenTheServerDoesNotServe) {
  struct Case {
    const char* what;
    std::string path;
    const char* reason;
  } const cases[] = {
      {"404", "/files/missing.msi", "HTTP 404"},
      {"500", "/status/500", "HTTP 500"},
      {"a server that hangs", "/hang/corvane.msi", "downloading"},
  };
  for (const Case& c : cases) {
    UpdateOffer offer = offer_;
    offer.url = server_.Url(c.path);
    // The fourth argument replaces the default way of sending. The hanging case then ends after
    // 1.5 seconds.
    DownloadResult result =
        DownloadUpdate(offer, key_.public_key, Folder(), SendQuickly);
    EXPECT_FALSE(result.ok) << c.what;
    EXPECT_THAT(result.error, HasSubstr(c.reason)) << c.what;
    // Not even a .partial file may remain here, unlike after a download that broke off with bytes
    // already received.
    EXPECT_THAT(FolderNames(folder_.path()), IsEmpty()) << c.what;
  }
}

TEST_F(UpdateDownloadTest, ResumesADownloadThatWasCutOff) {
  UpdateOffer cut = offer_;
  // The server breaks off after 30000 of the 100000 bytes. The next attempt asks for the other
  // 70000 from a different URL, so the part is matched by its file name and not by where it came
  // from.
  cut.url = server_.Url("/cut/30000/corvane.msi");
  DownloadResult result = DownloadUpdate(cut, key_.public_key, Folder());
  ASSERT_FALSE(result.ok);
  EXPECT_THAT(result.error, HasSubstr("resumes at the next check"));
  // Only the part, named so that nothing takes it for a package.
  EXPECT_THAT(FolderNames(folder_.path()),
              ElementsAre("corvane-1.0.16.0-x64.msi.partial"));
  EXPECT_EQ(ReadFile(Part()), package_.substr(0, 30000));

  result = DownloadUpdate(offer_, key_.public_key, Folder());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(ReadFile(Final()), package_);
  // The last field of a logged request is its range, with "-" for none. The first request had no
  // part to continue.
  EXPECT_THAT(server_.Requests(),
              ElementsAre("GET /cut/30000/corvane.msi -",
                          "GET /files/corvane.msi bytes=30000-"));
  EXPECT_THAT(FolderNames(folder_.path()),
              ElementsAre("corvane-1.0.16.0-x64.msi"));
}

TEST_F(UpdateDownloadTest, StartsAgainWhenTheServerDoesNotResume) {
  // A part of the right start, and a server that sends the whole file.
  std::ofstream(Part(), std::ios::binary) << package_.substr(0, 12345);
  // The offer is good; only the server's handling of ranges differs. Adding its whole answer to
  // the part would give 12345 + 100000 bytes.
  UpdateOffer offer = offer_;
  offer.url = server_.Url("/norange/corvane.msi");
  DownloadResult result = DownloadUpdate(offer, key_.public_key, Folder());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(ReadFile(Final()), package_);
  // The first request asks to continue at 12345, and the second asks for the whole file without a
  // range.
  EXPECT_THAT(server_.Requests(),
              ElementsAre("GET /norange/corvane.msi bytes=12345-",
                          "GET /norange/corvane.msi -"));
}

TEST_F(UpdateDownloadTest, ReplacesAPartOrAFileThatDoesNotCheck) {
  // A part of other bytes (a server's earlier file, say): the whole is
  // refused, and the next attempt starts from nothing.
  std::ofstream(Part(), std::ios::binary) << std::string(5000, 'x');
  // The stream above was a temporary, closed at the end of its statement, so the bytes are in the
  // file by now. Continuing at 5000 gives the right length with a wrong start, which only the
  // signature reveals.
  DownloadResult result = DownloadUpdate(offer_, key_.public_key, Folder());
  EXPECT_FALSE(result.ok);
  EXPECT_THAT(result.error, HasSubstr("signature does not verify"));
  // The bad part has to go, or each later attempt would continue from it and fail in the same way.
  EXPECT_THAT(FolderNames(folder_.path()), IsEmpty());
  // A final file that was changed after its check.
  std::ofstream(Final(), std::ios::binary) << package_.substr(1) << "x";
  // The changed file lost its first byte and gained one at the end, so its length is still 100000.
  // It is refused by its signature and downloaded again, not trusted for its name.
  result = DownloadUpdate(offer_, key_.public_key, Folder());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(ReadFile(Final()), package_);
}

TEST_F(UpdateDownloadTest, ChecksAFileByLengthAndSignature) {
  server_.Put("unused", "");
  std::ofstream(Final(), std::ios::binary) << package_;
  std::string error;
  EXPECT_TRUE(CheckPackageFile(Final().wstring(), package_.size(),
                               offer_.signature, key_.public_key, &error))
      << error;
  // The file and signature are good, but 100001 bytes are expected where 100000 exist.
  EXPECT_FALSE(CheckPackageFile(Final().wstring(), package_.size() + 1,
                                offer_.signature, key_.public_key, &error));
  EXPECT_THAT(error, HasSubstr("the feed says"));
  // The length is right this time, so the refusal has to come from the key.
  KeyPair other;
  EXPECT_FALSE(CheckPackageFile(Final().wstring(), package_.size(),
                                offer_.signature, other.public_key, &error));
  // Windows error 2 is ERROR_FILE_NOT_FOUND; the check reports a missing file as a failure with
  // that number.
  EXPECT_FALSE(CheckPackageFile((folder_.path() / "none").wstring(), 1,
                                offer_.signature, key_.public_key, &error));
  EXPECT_THAT(error, HasSubstr("error 2"));
  // One byte appended: all that is signed is there, and more, which the
  // installer would run too.
  std::ofstream(Final(), std::ios::binary | std::ios::trunc) << package_ << 'x';
  EXPECT_FALSE(CheckPackageFile(Final().wstring(), package_.size(),
                                offer_.signature, key_.public_key, &error));
  EXPECT_THAT(error, HasSubstr("the feed says"));
}

}  // namespace
}  // namespace corvane_update
