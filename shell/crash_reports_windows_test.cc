/*
 * Runs the crash report sender against a local HTTP server and checks both what the server
 * received and what is left in the folder and the registry. The fixture gives each test an emptied
 * folder, a settings file and a registry key of its own through places_. The sending tests write
 * dumps, record consent and only then call RunCrashReportSender. The server lives for the whole
 * suite and its request list keeps growing, so these tests take a count before the run and compare
 * against it. The last two tests check the stored installation id and the stored answer without
 * sending anything.
 */
#include "shell/crash_reports.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "shell/http_server_for_test.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A made-up dump: the signature, then bytes of every value.
std::string MadeUpDump(int seed) {
  std::string dump = "MDMP";
  // Since 7 and 256 share no factor, any 256 bytes in a row hold every value once, CR, LF and zero
  // included. The pattern repeats, so it also compresses well, which the gzip check on the body
  // length needs. The seed shifts the pattern and so tells dumps apart.
  for (int i = 0; i < 70000; ++i) {
    dump += static_cast<char>((i * 7 + seed) % 256);
  }
  return dump;
}

// A crashes folder, a settings file and a registry key of the test's own,
// and the test's collector.
class CrashReportsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TestHttpServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    // A fatal failure here keeps the test body from running against a server that is not there.
    ASSERT_TRUE(server_->started()) << server_->start_error();
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    // The process id keeps test programs that run at the same time apart. Ids are reused, so a
    // folder or key left by an earlier process is removed before use.
    root_ = fs::path(temp) / (L"corvane_crash_reports_" +
                              std::to_wstring(::GetCurrentProcessId()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "crashes");
    places_.folder = (root_ / "crashes").wstring();
    places_.settings_file = (root_ / "crash_reports.txt").wstring();
    places_.registry_key =
        L"Software\\corvane-test-" + std::to_wstring(::GetCurrentProcessId());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, places_.registry_key.c_str());
    UseCollector("/ok/minidump/?sentry_key=test-key");
  }
  void TearDown() override {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, places_.registry_key.c_str());
    // With the error_code overload a file that is still held open does not make the cleanup throw.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Replaces the whole settings file, so a later call undoes the path and the gzip choice of an
  // earlier one.
  void UseCollector(const std::string& path, bool gzip = true) {
    WriteFile(places_.settings_file,
              "# made up for the test\nupload_url=" + server_->Url(path) +
                  "\nproduct=test-product-1\nversion=9.8.7+6\ngzip=" +
                  (gzip ? "1" : "0") + "\n");
  }
  // The assertion returns from this helper only; the calling test goes on after a failed write,
  // marked as failed.
  void SetConsent(bool send) {
    LSTATUS error = 0;
    ASSERT_TRUE(WriteCrashReportConsent(places_.registry_key, send, &error))
        << error;
  }
  fs::path Crashes() const { return root_ / "crashes"; }
  // Counts the requests of the whole suite so far, not those of the current test.
  size_t RequestCount() const { return server_->Requests().size(); }

  static TestHttpServer* server_;
  fs::path root_;
  CrashReportPlaces places_;
};

TestHttpServer* CrashReportsTest::server_ = nullptr;

TEST_F(CrashReportsTest, SendsTheDumpWithItsFieldsWhenTheUserSaidYes) {
  const std::string dump = MadeUpDump(1);
  WriteFile(Crashes() / "corvane-20270115-075900-11.dmp", dump);
  SetConsent(true);
  size_t before = RequestCount();
  CrashSendResult result = RunCrashReportSender(places_);
  EXPECT_EQ(result.sent, 1);
  std::vector<RecordedRequest> requests = server_->Requests();
  ASSERT_EQ(requests.size(), before + 1);
  RecordedRequest request = requests.back();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/ok/minidump/?sentry_key=test-key");
  EXPECT_EQ(request.headers["content-encoding"], "gzip");
  // The plain body would hold the dump and the form fields and so be longer than the dump; a
  // shorter one shows that compression took place.
  EXPECT_LT(request.body_length, dump.size());
  EXPECT_TRUE(request.multipart_ok) << request.multipart_error;
  // Reads back the id that the run stored. Its 36 characters are 32 hex digits and 4 dashes.
  std::string guid = InstallationGuid(places_.registry_key);
  EXPECT_EQ(guid.size(), 36u);
  std::map<std::string, std::string> fields = {
      {"guid", guid}, {"prod", "test-product-1"}, {"ver", "9.8.7+6"}};
  // Compares the whole map, so an extra field fails the test as much as a missing one.
  EXPECT_EQ(request.fields, fields);
  ASSERT_EQ(request.files.size(), 1u);
  EXPECT_EQ(request.files["upload_file_minidump"].first,
            "corvane-20270115-075900-11.dmp");
  // Comparing inside EXPECT_TRUE keeps 70,000 binary bytes out of the failure message.
  EXPECT_TRUE(request.files["upload_file_minidump"].second == dump)
      << "the collector got other bytes";

  EXPECT_FALSE(fs::exists(Crashes() / "corvane-20270115-075900-11.dmp"));
  std::string sent = ReadFile(Crashes() / "sent.log");
  std::string suffix = " corvane-20270115-075900-11.dmp test-report-" +
                       std::to_string(before + 1) + "\n";
  ASSERT_GT(sent.size(), suffix.size());
  EXPECT_EQ(sent.substr(sent.size() - suffix.size()), suffix) << sent;
  // The time, as in 2027-01-15T07:59:00Z, takes 20 characters. The suffix starts with the space
  // after it, so any further line would make the file longer.
  EXPECT_EQ(sent.size(), 20 + suffix.size()) << sent;  // One line.
}

TEST_F(CrashReportsTest, SendsNothingWithoutAYesOrWithoutACollector) {
  struct Case {
    const char* what;
    int consent;  // -1: absent.
    bool collector;
  } cases[] = {{"absent", -1, true}, {"never", 0, true}, {"no url", 1, false}};
  for (const Case& c : cases) {
    WriteFile(Crashes() / "corvane-20270115-075900-11.dmp", MadeUpDump(2));
    if (c.consent >= 0) SetConsent(c.consent == 1);
    if (!c.collector) WriteFile(places_.settings_file, "upload_url=\n");
    size_t before = RequestCount();
    CrashSendResult result = RunCrashReportSender(places_);
    EXPECT_EQ(result.sent + result.failed + result.dropped, 0) << c.what;
    EXPECT_EQ(RequestCount(), before) << c.what;
    EXPECT_TRUE(fs::exists(Crashes() / "corvane-20270115-075900-11.dmp"))
        << c.what;
    // Without consent or an address the run ends before it would read or write its state.
    EXPECT_FALSE(fs::exists(Crashes() / "upload-state.txt")) << c.what;
    // No id is made for a user who sends nothing.
    wchar_t value[64];
    DWORD size = sizeof(value);
    // This error covers a missing key as well as a missing value, so it holds both before and
    // after SetConsent has created the key.
    EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, places_.registry_key.c_str(),
                             kInstallationGuidValue, RRF_RT_REG_SZ, nullptr,
                             value, &size),
              ERROR_FILE_NOT_FOUND)
        << c.what;
  }
}

// The collector's answers, through the whole path (WinHTTP, the folder).
TEST_F(CrashReportsTest, ActsOnTheCollectorsAnswers) {
  struct Case {
    const char* path;
    bool kept;
    const char* sent_id;  // The id in sent.log; null: none.
    const char* log_part;
  } cases[] = {
      {"/status/500", true, nullptr, "the collector failed (500)"},
      {"/status/413", false, nullptr,
       "dropped: the collector refused it "
       "(413, too large)"},
      {"/status/403", false, nullptr, "(403)"},
      {"/status/429?retry_after=120", true, nullptr, "busy (429)"},
      {"/redirect", true, nullptr, "redirects (302)"},
      {"/close", true, nullptr, "no answer"},
      {"/junk", false, "-", "sent, report -"},
      {"/big?size=5000000", false, "-", "sent, report -"},
  };
  SetConsent(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A pause or backoff in the state file of one case would keep the next case from sending, and
    // old log lines could satisfy its checks.
    fs::remove_all(Crashes());
    fs::create_directories(Crashes());
    const fs::path dump = Crashes() / "corvane-20270115-075900-11.dmp";
    WriteFile(dump, MadeUpDump(3));
    UseCollector(c.path, /*gzip=*/false);
    size_t before = RequestCount();
    RunCrashReportSender(places_);
    ASSERT_EQ(RequestCount(), before + 1);
    // A dropped or sent dump is gone by now and reads as empty, so the request is compared with
    // the same bytes made again; a kept dump is compared with the file itself, whose bytes the run
    // must not have changed.
    EXPECT_EQ(server_->Requests().back().files["upload_file_minidump"].second,
              ReadFile(dump).empty() ? MadeUpDump(3) : ReadFile(dump));
    EXPECT_EQ(fs::exists(dump), c.kept);
    std::string sent = ReadFile(Crashes() / "sent.log");
    if (c.sent_id) {
      // The leading space and the newline tie the match to the id at the end of a line; a dash
      // alone would also match inside the file name.
      EXPECT_NE(sent.find(std::string(" ") + c.sent_id + "\n"),
                std::string::npos)
          << sent;
    } else {
      EXPECT_TRUE(sent.empty()) << sent;
    }
    std::string log = ReadFile(Crashes() / "upload.log");
    EXPECT_NE(log.find(c.log_part), std::string::npos) << log;
    if (!c.kept) continue;
    // Not again at once: a later start after the backoff or the pause.
    RunCrashReportSender(places_);
    EXPECT_EQ(RequestCount(), before + 1);
  }
}

TEST_F(CrashReportsTest, TwoSendersAtOnceSendEachDumpOnce) {
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    std::string name = "corvane-20270115-07590" + std::to_string(i) + "-1.dmp";
    WriteFile(Crashes() / name, MadeUpDump(10 + i));
    names.insert(name);
  }
  SetConsent(true);
  size_t before = RequestCount();
  CrashSendResult first, second;
  std::thread other([&] { second = RunCrashReportSender(places_); });
  first = RunCrashReportSender(places_);
  other.join();
  // Either run may do the sending, depending on which gets the folder first, so only the sum is
  // fixed.
  EXPECT_EQ(first.sent + second.sent, 3);
  std::vector<RecordedRequest> requests = server_->Requests();
  ASSERT_EQ(requests.size(), before + 3);
  // A multiset keeps duplicates, so a dump sent twice would show up here.
  std::multiset<std::string> got;
  for (size_t i = before; i < requests.size(); ++i) {
    got.insert(requests[i].files["upload_file_minidump"].first);
  }
  EXPECT_EQ(got, std::multiset<std::string>(names.begin(), names.end()));
  const std::string sent = ReadFile(Crashes() / "sent.log");
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '\n'), 3);
}

// Another program reading sent.log and upload.log at that moment (a virus
// scanner, an editor, a test's poll: none shares deletion) must not cost
// their lines: replacing a file that is open so fails for as long as it is.
TEST_F(CrashReportsTest, KeepsItsLogLinesWhileAnotherProgramReadsThem) {
  WriteFile(Crashes() / "corvane-20270115-075900-11.dmp", MadeUpDump(2));
  // Both logs must exist beforehand, since OPEN_EXISTING does not create them.
  WriteFile(Crashes() / "sent.log", "");
  WriteFile(Crashes() / "upload.log", "");
  SetConsent(true);
  auto open_for_reading = [](const fs::path& path) {
    return ::CreateFileW(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE sent_log = open_for_reading(Crashes() / "sent.log");
  HANDLE upload_log = open_for_reading(Crashes() / "upload.log");
  ASSERT_NE(sent_log, INVALID_HANDLE_VALUE) << "error " << ::GetLastError();
  ASSERT_NE(upload_log, INVALID_HANDLE_VALUE) << "error " << ::GetLastError();
  // The handles stay open for 300 ms while the sender works, so its log writes have to succeed in
  // spite of them.
  std::thread reader([&] {
    ::Sleep(300);
    ::CloseHandle(sent_log);
    ::CloseHandle(upload_log);
  });
  CrashSendResult result = RunCrashReportSender(places_);
  reader.join();
  EXPECT_EQ(result.sent, 1);
  EXPECT_NE(ReadFile(Crashes() / "sent.log")
                .find(" corvane-20270115-075900-11.dmp test-report-"),
            std::string::npos)
      << ReadFile(Crashes() / "sent.log");
  EXPECT_NE(ReadFile(Crashes() / "upload.log")
                .find(" corvane-20270115-075900-11.dmp sent, report "),
            std::string::npos)
      << ReadFile(Crashes() / "upload.log");
  // The exact listing shows that the dump is gone and that no temporary file stayed behind. It is
  // sorted because a directory iterator promises no order.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(Crashes())) {
    left.push_back(entry.path().filename().u8string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"sent.log", "upload-state.txt",
                                            "upload.lock", "upload.log"}));
}

TEST_F(CrashReportsTest, LeavesADumpThatIsStillBeingWritten) {
  const fs::path path = Crashes() / "corvane-20270115-075900-11.dmp";
  WriteFile(path, MadeUpDump(4));
  // This handle shares reading only, so an open that does not itself allow for a writer fails, and
  // so does deleting the file.
  HANDLE writer =
      ::CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE) << ::GetLastError();
  SetConsent(true);
  size_t before = RequestCount();
  RunCrashReportSender(places_);
  EXPECT_EQ(RequestCount(), before);
  EXPECT_TRUE(fs::exists(path));
  ::CloseHandle(writer);
  // The unreadable dump cost neither a try nor a backoff, so the next run sends it at once.
  EXPECT_EQ(RunCrashReportSender(places_).sent, 1);
  EXPECT_EQ(RequestCount(), before + 1);
}

TEST_F(CrashReportsTest, KeepsOneRandomInstallationId) {
  std::string first = InstallationGuid(places_.registry_key);
  ASSERT_EQ(first.size(), 36u);
  // Index 14 is the first digit of the third group (8 digits, dash, 4 digits, dash), which holds
  // the version.
  EXPECT_EQ(first[14], '4');
  EXPECT_EQ(InstallationGuid(places_.registry_key), first);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, places_.registry_key.c_str());
  // Without the stored value a new random id is made; the id is not derived from the machine or
  // the user.
  EXPECT_NE(InstallationGuid(places_.registry_key), first);
  EXPECT_EQ(RandomHex(16).size(), 32u);
  EXPECT_NE(RandomHex(16), RandomHex(16));
}

TEST_F(CrashReportsTest, ReadsAndWritesTheUsersAnswer) {
  EXPECT_EQ(ReadCrashReportConsent(places_.registry_key),
            CrashReportConsent::kAsk);
  SetConsent(true);
  EXPECT_EQ(ReadCrashReportConsent(places_.registry_key),
            CrashReportConsent::kSend);
  SetConsent(false);
  EXPECT_EQ(ReadCrashReportConsent(places_.registry_key),
            CrashReportConsent::kNever);
  // A number that is neither of the two known answers must not count as consent: the user is asked
  // again.
  DWORD other = 7;
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, places_.registry_key.c_str(),
                              kCrashUploadConsentValue, REG_DWORD, &other,
                              sizeof(other)),
            ERROR_SUCCESS);
  EXPECT_EQ(ReadCrashReportConsent(places_.registry_key),
            CrashReportConsent::kAsk);
}

}  // namespace
