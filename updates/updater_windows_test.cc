// The updater as the application drives it, under Wine, against a feed
// server of the test's own on 127.0.0.1: every way a feed or a package is
// refused, the once-a-day check and the last install's report. Installing
// itself is the end-to-end test's (e2e/corvane_update_e2e_test.cc).
#include "updates/updater.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "firebase_app/support/text_conversion.h"
#include "firebase_app/temp_dir_for_test.h"
#include "shell/scoped_registry_value.h"
#include "updates/feed_server_for_test.h"

namespace corvane_update {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Far longer than the 1500 ms timeouts that MakeUpdater sets, so a reply held up by a hanging
// request still comes in time.
constexpr auto kReplyWait = std::chrono::seconds(60);

// sodium_base64_ENCODED_LEN counts the terminating zero, which the last resize removes: a
// signature of 64 bytes needs room for 89, and its text is 88 characters long.
std::string Base64(const std::string& bytes) {
  std::string text(
      sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL),
      '\0');
  sodium_bin2base64(&text[0], text.size(),
                    reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);
  return text;
}

// Each object makes a fresh Ed25519 pair, so a signature by one KeyPair does not verify under
// another's key; the wrong-key cases rest on that.
struct KeyPair {
  std::string public_key = std::string(crypto_sign_PUBLICKEYBYTES, '\0');
  std::string secret_key = std::string(crypto_sign_SECRETKEYBYTES, '\0');
  KeyPair() {
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(&public_key[0]),
                        reinterpret_cast<unsigned char*>(&secret_key[0]));
  }
  // Gives the detached signature alone, 64 raw bytes without the data; Base64 turns it into the
  // feed's form.
  std::string Sign(const std::string& data) const {
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(
        reinterpret_cast<unsigned char*>(&signature[0]), nullptr,
        reinterpret_cast<const unsigned char*>(data.data()), data.size(),
        reinterpret_cast<const unsigned char*>(secret_key.data()));
    return signature;
  }
};

// The defaults describe an offer one build above the running 1.0.15.347. GoodItem fills in url,
// length and signature, and a test then spoils a single field.
struct Item {
  std::string version = "1.0.15.348";
  std::string url;
  std::string length;
  std::string signature;  // base64; empty: no attribute
  // Empty: no attribute, as with the signature.
  std::string os = "windows";
};

// The values go into the XML unescaped, so they must not hold characters such as an ampersand or a
// quote.
std::string Feed(const std::vector<Item>& items) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
      "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/"
      "sparkle\"><channel><title>test-project-1 updates</title>";
  for (const Item& item : items) {
    xml += "<item><title>corvane</title><sparkle:version>" + item.version +
           "</sparkle:version><enclosure url=\"" + item.url + "\" length=\"" +
           item.length + "\" type=\"application/octet-stream\"";
    if (!item.os.empty()) xml += " sparkle:os=\"" + item.os + "\"";
    if (!item.signature.empty()) {
      xml += " sparkle:edSignature=\"" + item.signature + "\"";
    }
    xml += "/></item>";
  }
  return xml + "</channel></rss>\n";
}

// A late answer becomes a test failure plus an error reply, so the caller goes on to its own
// assertions instead of blocking the whole run.
template <typename T>
UpdateReply<T> Wait(std::future<UpdateReply<T>> future) {
  if (future.wait_for(kReplyWait) != std::future_status::ready) {
    ADD_FAILURE() << "no answer in time";
    UpdateReply<T> none;
    none.error = UpdateError{"test", "no answer"};
    return none;
  }
  return future.get();
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // sodium_init returns 1, not 0, when libsodium is already initialised, as for a later test in
    // the same process; only a negative value is a failure.
    ASSERT_GE(sodium_init(), 0);
    ASSERT_TRUE(server_.started()) << server_.start_error();
    // The i / 97 term keeps the bytes from repeating every 256: byte 0 is 0, while byte 256 is
    // 3328 + 2, which is 2 after the cut to one byte.
    for (int i = 0; i < 50000; ++i) package_.push_back(char(i * 13 + i / 97));
    server_.Put("corvane.msi", package_);
    std::string flipped = package_;
    // One bit differs and the length stays the same, so it takes the signature to tell this file
    // from the good one.
    flipped[777] = static_cast<char>(flipped[777] ^ 0x80);
    server_.Put("flipped.msi", flipped);
    settings_.feed_url = server_.Url("/files/appcast.xml");
    settings_.public_key = key_.public_key;
    // The test's own registry values go back as they were.
    for (const wchar_t* name :
         {L"UpdateChecks", L"LastUpdateCheck", L"UpdateResult"}) {
      // Kept until the fixture goes, so the values come back after the test. Deleting them starts
      // each test with no recorded check, no result and background checks on.
      saved_.push_back(
          std::make_unique<ScopedRegistryValue>(kRegistryKey, name));
      saved_.back()->Delete();
    }
  }

  // Signs the same bytes that the server holds as corvane.msi, so the item is good as it stands.
  Item GoodItem() const {
    Item item;
    item.url = server_.Url("/files/corvane.msi");
    item.length = std::to_string(package_.size());
    item.signature = Base64(key_.Sign(package_));
    return item;
  }

  // Takes settings_ as they are at the call, so a test changes them first and makes the updater
  // afterwards. quits_ counts the updater's requests to end the program.
  std::unique_ptr<Updater> MakeUpdater() {
    UpdaterOptions options;
    options.updates_folder = folder_.path().wstring();
    options.feed_timeout = std::chrono::milliseconds(1500);
    options.download_timeout = std::chrono::milliseconds(1500);
    return std::make_unique<Updater>(
        settings_, *ParseUpdateVersion("1.0.15.347"),
        std::vector<std::wstring>(), [this] { ++quits_; }, options);
  }

  // The promise is shared because std::function needs a copyable callable and a std::promise can
  // only be moved. The callback's pointer also keeps it alive if the reply comes after Wait has
  // given up.
  UpdateReply<std::optional<UpdateOfferInfo>> Check(Updater* updater) {
    auto promise = std::make_shared<
        std::promise<UpdateReply<std::optional<UpdateOfferInfo>>>>();
    updater->Check([promise](UpdateReply<std::optional<UpdateOfferInfo>> r) {
      promise->set_value(std::move(r));
    });
    return Wait(promise->get_future());
  }

  UpdateReply<std::string> Download(Updater* updater) {
    auto promise = std::make_shared<std::promise<UpdateReply<std::string>>>();
    updater->Download([promise](UpdateReply<std::string> r) {
      promise->set_value(std::move(r));
    });
    return Wait(promise->get_future());
  }

  // The names come in the order the directory gives them, so a comparison by order suits a single
  // file.
  std::vector<std::string> Folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      names.push_back(entry.path().filename().u8string());
    }
    return names;
  }

  FeedServerForTest server_;
  firebase::ScopedTempDir folder_;
  KeyPair key_;
  std::string package_;
  UpdateSettings settings_;
  std::vector<std::unique_ptr<ScopedRegistryValue>> saved_;
  int quits_ = 0;
};

TEST_F(UpdaterTest, FindsAndDownloadsTheNewerBuild) {
  server_.Put("appcast.xml", Feed({GoodItem()}));
  std::unique_ptr<Updater> updater = MakeUpdater();
  UpdateReply<std::optional<UpdateOfferInfo>> check = Check(updater.get());
  ASSERT_TRUE(check.value && *check.value)
      << (check.error ? check.error->message : "no update");
  EXPECT_EQ((*check.value)->version, "1.0.15.348");
  UpdateReply<std::string> download = Download(updater.get());
  ASSERT_TRUE(download.value) << download.error->message;
  EXPECT_EQ(*download.value, "1.0.15.348");
  // The name carries the version, and no .partial file is left beside the finished package.
  EXPECT_THAT(Folder(), ::testing::ElementsAre("corvane-1.0.15.348-x64.msi"));
  EXPECT_EQ(quits_, 0);
}

TEST_F(UpdaterTest, RefusesEachBadFeedOrPackageWithItsReason) {
  KeyPair other;
  std::string huge = Feed({GoodItem()});
  // 2 << 20 is 2097152 spaces, twice the limit of 1048576 bytes. White space at this place keeps
  // the XML well formed, so the length alone gets the feed refused.
  huge.insert(huge.find("<channel>"), std::string(2 << 20, ' '));
  // Each entity after the first repeats the one before ten times: a is 10 characters, b 100 and c
  // 1000. The expected error names the DTD, not the size of the expansion.
  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
      "<rss><channel><item><title>&c;</title></item></channel></rss>";
  struct Case {
    const char* what;
    std::string feed;            // Served as appcast.xml, unless empty.
    std::string feed_path;       // Else the feed's URL path.
    const char* check_error;     // Expected in the check's error, or null.
    bool offered;                // The check finds the update.
    const char* download_error;  // Expected in the download's error.
  };
  Item no_signature = GoodItem();
  no_signature.signature.clear();
  // The bytes and the length are right and only the signer is wrong, so the check offers this one
  // and the download refuses it.
  Item other_key = GoodItem();
  other_key.signature = Base64(other.Sign(package_));
  Item flipped = GoodItem();
  flipped.url = server_.Url("/files/flipped.msi");
  Item wrong_length = GoodItem();
  // Announces 49999 for a file of 50000 bytes, so the download runs past the announced length.
  wrong_length.length = std::to_string(package_.size() - 1);
  Item older = GoodItem();
  older.version = "1.0.15.346";
  Item equal = GoodItem();
  equal.version = "1.0.15.347";
  Item plain_http = GoodItem();
  plain_http.url = "http://updates.example.com/corvane.msi";
  Item for_mac = GoodItem();
  for_mac.os = "macos";
  Item cut = GoodItem();
  cut.url = server_.Url("/cut/20000/corvane.msi");
  Item missing = GoodItem();
  missing.url = server_.Url("/files/missing.msi");
  Item hangs = GoodItem();
  hangs.url = server_.Url("/hang/corvane.msi");
  // A wrong signature shows only at the download, as the check reads the feed alone; a missing one
  // already keeps the item from being offered. Where the check fails, the download fails with the
  // same text, since without an offer it reads the feed again.
  const Case cases[] = {
      {"one flipped byte", Feed({flipped}), "", nullptr, true,
       "signature does not verify"},
      {"no signature", Feed({no_signature}), "", nullptr, false, "no update"},
      {"a signature by another key", Feed({other_key}), "", nullptr, true,
       "signature does not verify"},
      {"a wrong length", Feed({wrong_length}), "", nullptr, true,
       "more than the feed's length"},
      {"an older version", Feed({older}), "", nullptr, false, "no update"},
      {"an equal version", Feed({equal}), "", nullptr, false, "no update"},
      {"http:// of another host", Feed({plain_http}), "", nullptr, false,
       "no update"},
      {"another system's", Feed({for_mac}), "", nullptr, false, "no update"},
      {"a feed of 2 MiB", huge, "", "longer than 1048576 bytes", false,
       "longer than 1048576 bytes"},
      {"malformed XML", "<rss><channel><item></channel>", "", "XML", false,
       "XML"},
      {"an XML entity bomb", bomb, "", "DTD", false, "DTD"},
      {"a feed that is not there", "", "/files/none.xml", "HTTP 404", false,
       "HTTP 404"},
      {"a feed server that hangs", "", "/hang/appcast.xml", "reading the feed",
       false, "reading the feed"},
      {"a package that is not there", Feed({missing}), "", nullptr, true,
       "HTTP 404"},
      {"a package server that hangs", Feed({hangs}), "", nullptr, true,
       "downloading"},
      {"a download cut off", Feed({cut}), "", nullptr, true,
       "resumes at the next check"},
  };
  for (const Case& c : cases) {
    if (!c.feed.empty()) server_.Put("appcast.xml", c.feed);
    settings_.feed_url =
        server_.Url(c.feed_path.empty() ? "/files/appcast.xml" : c.feed_path);
    // A new updater for each case: an offer or a package left from the case before would otherwise
    // carry over.
    std::unique_ptr<Updater> updater = MakeUpdater();
    UpdateReply<std::optional<UpdateOfferInfo>> check = Check(updater.get());
    if (c.check_error) {
      ASSERT_TRUE(check.error) << c.what;
      EXPECT_EQ(check.error->code, "update-check-failed") << c.what;
      EXPECT_THAT(check.error->message, HasSubstr(c.check_error)) << c.what;
    } else {
      // check.error is read only if the assertion fails, as gtest evaluates the message just then.
      ASSERT_TRUE(check.value) << c.what << ": " << check.error->message;
      EXPECT_EQ(check.value->has_value(), c.offered) << c.what;
    }
    UpdateReply<std::string> download = Download(updater.get());
    ASSERT_TRUE(download.error) << c.what;
    EXPECT_THAT(download.error->message, HasSubstr(c.download_error)) << c.what;
    // Nothing that could be installed; a cut-off download keeps its part.
    for (const std::string& name : Folder()) {
      EXPECT_THAT(name, HasSubstr(".partial")) << c.what;
      // Removed so that the next case does not find this one's part file.
      fs::remove(folder_.path() / fs::u8path(name));
    }
    EXPECT_EQ(quits_, 0) << c.what;
  }
}

TEST_F(UpdaterTest, InstallsNothingWithoutACheckedPackage) {
  server_.Put("appcast.xml", Feed({GoodItem()}));
  std::unique_ptr<Updater> updater = MakeUpdater();
  auto promise = std::make_shared<std::promise<UpdateReply<bool>>>();
  // Nothing was checked or downloaded before. Install does not do that by itself, unlike Download,
  // which runs its own check.
  updater->Install(true, [promise](UpdateReply<bool> r) {
    promise->set_value(std::move(r));
  });
  UpdateReply<bool> install = Wait(promise->get_future());
  ASSERT_TRUE(install.error);
  EXPECT_EQ(install.error->code, "update-install-failed");
  EXPECT_THAT(install.error->message, HasSubstr("download first"));
  EXPECT_EQ(quits_, 0);
}

TEST_F(UpdaterTest, ChecksInTheBackgroundAtMostOnceADayUnlessTurnedOff) {
  server_.Put("appcast.xml", Feed({GoodItem()}));
  // Counts over all requests the server has seen, so the expected numbers add up through the test:
  // 0, 1, still 1, then 2.
  auto feed_requests = [this] {
    size_t count = 0;
    for (const std::string& line : server_.Requests()) {
      if (line.find("appcast.xml") != std::string::npos) ++count;
    }
    return count;
  };
  // Each updater's worker runs its tasks in order: a check queued after
  // the background one answers only after it.
  auto background_then_wait = [this] {
    // The updater is new each time, so the day's limit has to come from the registry and not from
    // memory.
    std::unique_ptr<Updater> updater = MakeUpdater();
    updater->StartBackgroundCheck();
    auto promise = std::make_shared<
        std::promise<UpdateReply<std::optional<InstallResultInfo>>>>();
    // LastResult serves as the marker because it makes no feed request of its own, which would
    // upset the count.
    updater->LastResult(
        [promise](UpdateReply<std::optional<InstallResultInfo>> r) {
          promise->set_value(std::move(r));
        });
    Wait(promise->get_future());
  };
  ScopedRegistryValue checks(kRegistryKey, L"UpdateChecks");
  ASSERT_TRUE(checks.SetDword(0));
  background_then_wait();
  EXPECT_EQ(feed_requests(), 0u) << "UpdateChecks=0 turns it off";

  ASSERT_TRUE(checks.SetDword(1));
  // LastUpdateCheck is still missing here, as a check that is turned off returns before it records
  // a time.
  background_then_wait();
  EXPECT_EQ(feed_requests(), 1u) << "never checked: checks";
  uint64_t last = 0;
  DWORD size = sizeof(last);
  ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, kRegistryKey, L"LastUpdateCheck",
                           RRF_RT_QWORD, nullptr, &last, &size),
            ERROR_SUCCESS);
  EXPECT_GT(last, 1577836800u);
  background_then_wait();
  EXPECT_EQ(feed_requests(), 1u) << "checked just now: waits a day";

  // 172800 seconds back, twice the interval, so the next check is due.
  uint64_t two_days_ago = last - 2 * 24 * 60 * 60;
  ASSERT_EQ(
      ::RegSetKeyValueW(HKEY_CURRENT_USER, kRegistryKey, L"LastUpdateCheck",
                        REG_QWORD, &two_days_ago, sizeof(two_days_ago)),
      ERROR_SUCCESS);
  background_then_wait();
  EXPECT_EQ(feed_requests(), 2u) << "a day is over: checks again";
}

TEST_F(UpdaterTest, ReportsTheLastInstallOnceAtTheNextStart) {
  const wchar_t kFailed[] = L"failed 1.0.15.348 1603";
  // sizeof counts the terminating zero, which a REG_SZ value should carry: 23 characters, 46
  // bytes.
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kRegistryKey, L"UpdateResult",
                              REG_SZ, kFailed, sizeof(kFailed)),
            ERROR_SUCCESS);
  // Each call makes a new updater and so stands for a new start of the program; on one updater the
  // second answer would be the first again, kept in last_result_.
  auto last_result = [this] {
    std::unique_ptr<Updater> updater = MakeUpdater();
    auto promise = std::make_shared<
        std::promise<UpdateReply<std::optional<InstallResultInfo>>>>();
    updater->LastResult(
        [promise](UpdateReply<std::optional<InstallResultInfo>> r) {
          promise->set_value(std::move(r));
        });
    return Wait(promise->get_future());
  };
  UpdateReply<std::optional<InstallResultInfo>> first = last_result();
  ASSERT_TRUE(first.value && *first.value);
  EXPECT_EQ((*first.value)->kind, "failed");
  EXPECT_EQ((*first.value)->version, "1.0.15.348");
  EXPECT_THAT((*first.value)->message, HasSubstr("1603"));
  EXPECT_THAT((*first.value)->message, HasSubstr("the earlier build stays"));
  UpdateReply<std::optional<InstallResultInfo>> second = last_result();
  ASSERT_TRUE(second.value);
  EXPECT_FALSE(*second.value) << "reported once only";
}

// The relaunch step checks the package once more, holding it so that it
// cannot change, and runs msiexec only on a package that checks.
TEST_F(UpdaterTest, RelaunchStepInstallsOnlyAPackageThatChecksAgain) {
  // Wine shows the Unix file system as drive Z:, so a Unix path becomes a Windows one with that
  // prefix and backslashes.
  std::string relaunch = "Z:" + std::string(CORVANE_RELAUNCH_EXE);
  for (char& c : relaunch) {
    if (c == '/') c = '\\';
  }
  fs::path package = folder_.path() / "corvane-1.0.15.348-x64.msi";
  // The temporary stream closes at the end of the statement, so the file is written out before the
  // relaunch step opens it.
  std::ofstream(package, std::ios::binary) << package_;
  KeyPair other;
  struct Case {
    const char* what;
    std::string signature;
    std::string length;
    DWORD code;  // The relaunch step's, as recorded; 0: msiexec's failure.
  } const cases[] = {
      {"a signature by another key", Base64(other.Sign(package_)),
       std::to_string(package_.size()), ERROR_INVALID_DATA},
      {"another length", Base64(key_.Sign(package_)),
       std::to_string(package_.size() + 1), ERROR_INVALID_DATA},
      // Made-up bytes that check: msiexec runs, and refuses them as no
      // package (Wine's says 1627, Windows' 1620).
      {"a package that checks", Base64(key_.Sign(package_)),
       std::to_string(package_.size()), 0},
  };
  for (const Case& c : cases) {
    // The same order of arguments as StartRelaunch builds; "-" asks for no restart, and nothing
    // follows "--". Copying char by char widens correctly because digits and Base64 are ASCII.
    std::wstring line =
        L"corvane-relaunch.exe 0 \"" + package.wstring() + L"\" 1.0.15.348 " +
        std::wstring(c.length.begin(), c.length.end()) + L" " +
        std::wstring(c.signature.begin(), c.signature.end()) + L" " +
        firebase::Utf8ToNative(Base64(key_.public_key)) + L" - --";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    std::wstring program(relaunch.begin(), relaunch.end());
    ASSERT_TRUE(::CreateProcessW(program.c_str(), &line[0], nullptr, nullptr,
                                 FALSE, 0, nullptr, nullptr, &startup,
                                 &process))
        << c.what << ": error " << ::GetLastError();
    ASSERT_EQ(::WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0)
        << c.what;
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // The exact code differs between systems, so it is enough that the installer itself failed:
    // neither success nor the relaunch step's own refusal.
    if (c.code == 0) {
      EXPECT_NE(code, static_cast<DWORD>(ERROR_INVALID_DATA)) << c.what;
      EXPECT_NE(code, 0u) << c.what;
    } else {
      EXPECT_EQ(code, c.code) << c.what;
    }
    wchar_t recorded[128] = {};
    DWORD size = sizeof(recorded);
    ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, kRegistryKey, L"UpdateResult",
                             RRF_RT_REG_SZ, nullptr, recorded, &size),
              ERROR_SUCCESS)
        << c.what;
    // The third field is compared with the exit code, so the relaunch step must end with the same
    // code it records.
    EXPECT_EQ(std::wstring(recorded),
              L"failed 1.0.15.348 " + std::to_wstring(code))
        << c.what;
    EXPECT_TRUE(fs::exists(package)) << c.what << ": a failed package stays";
  }
}

TEST_F(UpdaterTest, ABuildWithoutAFeedChecksNothing) {
  // Default settings name no feed; the empty request list below shows that the check stops before
  // it reaches the server.
  settings_ = UpdateSettings();
  std::unique_ptr<Updater> updater = MakeUpdater();
  UpdateReply<std::optional<UpdateOfferInfo>> check = Check(updater.get());
  ASSERT_TRUE(check.error);
  EXPECT_EQ(check.error->code, "update-disabled");
  EXPECT_THAT(server_.Requests(), IsEmpty());
}

}  // namespace
}  // namespace corvane_update
