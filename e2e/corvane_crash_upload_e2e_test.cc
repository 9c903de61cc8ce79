// Crash reports reaching the team: corvane.exe started from a copy of the
// bundle whose crash_reports.txt names the test's own collector on
// 127.0.0.1 (shell/http_server_for_test.py), the stand-in application
// answering the consent question with its --crash-report-consent lever.
// A real crash, then a start with a yes, delivers the dump with its fields
// and records the collector's id; without a yes nothing leaves the machine;
// a collector that hangs holds up neither the first frame nor the exit; two
// copies at once send each dump once.
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "e2e/corvane_run_for_test.h"
#include "gtest/gtest.h"
#include "shell/http_server_for_test.h"
#include "shell/scoped_registry_value.h"

namespace corvane_e2e {
namespace {

// These live under HKEY_CURRENT_USER, outside any RunFolder, so a value written by one run of the
// program is seen by the next run even when that run uses another folder.
constexpr wchar_t kSettingsKey[] = L"Software\\corvane";
constexpr wchar_t kConsentValue[] = L"CrashReportUpload";
constexpr wchar_t kGuidValue[] = L"InstallationGuid";
constexpr wchar_t kDumpsValue[] = L"CrashDumps";

fs::path Crashes(const RunFolder& folder) {
  return folder.local() / "corvane" / "crashes";
}

// An empty result means no dump or no crashes folder at all: the error_code form of
// directory_iterator yields the end iterator when the folder cannot be opened. The name filter
// leaves out sent.log and upload.log, which share the folder. Sorting makes the order independent
// of the file system's.
std::vector<fs::path> Dumps(const RunFolder& folder) {
  std::vector<fs::path> dumps;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(Crashes(folder), error)) {
    std::string name = entry.path().filename().u8string();
    if (name.rfind("corvane-", 0) == 0 && entry.path().extension() == ".dmp") {
      dumps.push_back(entry.path());
    }
  }
  std::sort(dumps.begin(), dumps.end());
  return dumps;
}

// A made-up dump in the crashes folder.
fs::path PlantDump(const RunFolder& folder, const std::string& name) {
  // The folder must be made here because dumps are planted before the program has run in this
  // RunFolder.
  fs::create_directories(Crashes(folder));
  fs::path path = Crashes(folder) / name;
  EXPECT_TRUE(WriteFileBytes(
      path, "MDMP made-up dump of " + name + std::string(20000, 'z')));
  return path;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Waits until `path` holds `lines` lines; false after a generous limit.
bool WaitForLines(const fs::path& path, size_t lines) {
  // Only the sleeps are counted, not the time spent reading, so the real limit is somewhat longer
  // than kGiveUpMilliseconds.
  for (DWORD waited = 0; waited < kGiveUpMilliseconds; waited += 50) {
    // At least `lines` is enough to stop waiting, so a caller that needs an exact count checks it
    // again afterwards.
    if (SplitLines(ReadFileBytes(path)).size() >= lines) return true;
    ::Sleep(50);
  }
  return false;
}

// Each test gets its own fixture and so its own collector, whose request list starts empty. The
// runs are locals of the test bodies and are destroyed before these members.
class CrashUploadE2eTest : public testing::Test {
 protected:
  CrashUploadE2eTest()
      : consent_(kSettingsKey, kConsentValue),
        guid_(kSettingsKey, kGuidValue),
        dumps_(kSettingsKey, kDumpsValue) {}

  void SetUp() override {
    ASSERT_TRUE(server_.started()) << server_.start_error();
    // A yes left in the registry would let a run send without being asked, so each test starts
    // with no stored answer and sets one itself if it needs it. A failed assertion here keeps the
    // test body from running.
    ASSERT_TRUE(consent_.Delete());
    ASSERT_TRUE(guid_.Delete());
    ASSERT_TRUE(dumps_.Delete());
  }

  // A copy of the bundle under `folder` whose settings name `path` on the
  // test's collector.
  fs::path BundleFor(const RunFolder& folder, const std::string& path) {
    fs::path bundle = folder.root() / "bundle";
    std::error_code error;
    // Call this once per folder: without an overwrite option, copying onto files that already
    // exist sets `error`. The shared BundleDirectory() is not changed.
    fs::copy(BundleDirectory(), bundle, fs::copy_options::recursive, error);
    EXPECT_FALSE(error) << error.message();
    // Written after the copy, so that these settings are the ones in force. The part of the path
    // after the host picks the collector's behaviour: the tests use "/ok/..." for an answer and
    // "/hang" for none. Product and version come back as the fields "prod" and "ver".
    EXPECT_TRUE(WriteFileBytes(bundle / "crash_reports.txt",
                               "upload_url=" + server_.Url(path) +
                                   "\nproduct=corvane\nversion=1.0.15.347\n"
                                   "gzip=1\n"));
    return bundle;
  }

  // Closes the run's window once it shows and waits for the end.
  static void CloseAndWait(CorvaneRun* run) {
    // The fatal assertions in this helper return from the helper only; the calling test goes on
    // with its own checks.
    HWND window = run->WaitForVisibleWindow();
    ASSERT_NE(window, nullptr) << run->err();
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run->WaitForExit()) << "still running";
    EXPECT_EQ(run->exit_code(), 0u) << run->err();
  }

  // One collector serves all runs of a test, so its request count adds up over them.
  TestHttpServer server_;
  ScopedRegistryValue consent_;
  ScopedRegistryValue guid_;
  ScopedRegistryValue dumps_;
};

TEST_F(CrashUploadE2eTest, ACrashThenAStartWithAYesDeliversTheDump) {
  RunFolder folder("crash_upload_delivered");
  ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
  fs::path bundle = BundleFor(folder, "/ok/api/1/minidump/?sentry_key=k");
  {
    CorvaneRun crash(bundle, folder, {"--crash=main-thread"});
    ASSERT_TRUE(crash.started()) << crash.start_error();
    ASSERT_TRUE(crash.WaitForExit()) << "the crash did not end the run";
  }
  std::vector<fs::path> dumps = Dumps(folder);
  ASSERT_EQ(dumps.size(), 1u);
  // Read now, because the file is gone once the dump has been delivered, and the uploaded bytes
  // are compared with this copy.
  const std::string dump = ReadFileBytes(dumps[0]);
  ASSERT_EQ(dump.compare(0, 4, "MDMP"), 0);
  // Checked before the second start; otherwise a report sent too early could pass for the one
  // expected after the yes.
  EXPECT_EQ(server_.Requests().size(), 0u) << "sent without an answer";

  CorvaneRun run(bundle, folder, {"--crash-report-consent=yes"});
  ASSERT_TRUE(run.started()) << run.start_error();
  ASSERT_TRUE(run.WaitForOutLine("crash reports send started: true"))
      << run.out() << run.err();
  // The window may be closed only after the log line is there, because the program's exit does not
  // wait for an upload in progress.
  ASSERT_TRUE(WaitForLines(Crashes(folder) / "sent.log", 1)) << run.err();
  CloseAndWait(&run);
  std::vector<std::string> out = run.OutLines();
  EXPECT_TRUE(HasLine(out, "crash reports waiting: 1")) << run.out();
  EXPECT_TRUE(HasLine(out, "crash reports consent: yes stored")) << run.out();

  std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  RecordedRequest request = requests[0];
  EXPECT_EQ(request.path, "/ok/api/1/minidump/?sentry_key=k");
  EXPECT_EQ(request.headers["content-encoding"], "gzip");
  EXPECT_TRUE(request.multipart_ok) << request.multipart_error;
  // The count comes before the lookups by name, since looking up a missing key in a map adds it
  // and would change the size.
  EXPECT_EQ(request.fields.size(), 3u);
  EXPECT_EQ(request.fields["prod"], "corvane");
  EXPECT_EQ(request.fields["ver"], "1.0.15.347");
  // A GUID as text without braces has 32 hex digits and 4 hyphens, 36 characters; with braces it
  // would be 38.
  EXPECT_EQ(request.fields["guid"].size(), 36u);
  EXPECT_EQ(request.files["upload_file_minidump"].first,
            dumps[0].filename().u8string());
  // Compared inside EXPECT_TRUE so that a mismatch does not print the whole binary dump.
  EXPECT_TRUE(request.files["upload_file_minidump"].second == dump)
      << "the collector got other bytes than the dump's";

  EXPECT_TRUE(Dumps(folder).empty()) << "the sent dump is still there";
  std::vector<std::string> sent =
      SplitLines(ReadFileBytes(Crashes(folder) / "sent.log"));
  ASSERT_EQ(sent.size(), 1u);
  // The line must hold the dump's file name followed by the id; what stands before the name is
  // left open.
  EXPECT_NE(
      sent[0].find(" " + dumps[0].filename().u8string() + " test-report-1"),
      std::string::npos)
      << sent[0];
  DWORD consent = 0;
  // RegGetValueW reads the buffer's size from this variable and writes the stored size back, so it
  // must be set before the call.
  DWORD size = sizeof(consent);
  EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kConsentValue,
                           RRF_RT_REG_DWORD, nullptr, &consent, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(consent, 1u);
}

// With the user's yes stored, the crash handler process sends on its own:
// right after it wrote a dump, and at the next start.
TEST_F(CrashUploadE2eTest, TheHandlerSendsConsentedDumpsOnItsOwn) {
  ASSERT_TRUE(consent_.SetDword(1));
  {
    RunFolder folder("crash_upload_after_crash");
    ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
    fs::path bundle = BundleFor(folder, "/ok/minidump");
    CorvaneRun crash(bundle, folder, {"--crash=main-thread"});
    ASSERT_TRUE(crash.started()) << crash.start_error();
    ASSERT_TRUE(crash.WaitForExit()) << "the crash did not end the run";
    // The crashed process has already ended here, so the log is the only sign of when the upload
    // is done.
    ASSERT_TRUE(WaitForLines(Crashes(folder) / "sent.log", 1))
        << crash.err() << ReadFileBytes(Crashes(folder) / "upload.log");
    ASSERT_EQ(server_.Requests().size(), 1u);
    EXPECT_EQ(
        server_.Requests()[0].files["upload_file_minidump"].second.compare(
            0, 4, "MDMP"),
        0);
    EXPECT_TRUE(Dumps(folder).empty());
  }
  {
    RunFolder folder("crash_upload_at_start");
    ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
    PlantDump(folder, "corvane-20270115-075900-11.dmp");
    fs::path bundle = BundleFor(folder, "/ok/minidump");
    CorvaneRun run(bundle, folder, {});
    ASSERT_TRUE(run.started()) << run.start_error();
    ASSERT_TRUE(WaitForLines(Crashes(folder) / "sent.log", 1))
        << run.err() << ReadFileBytes(Crashes(folder) / "upload.log");
    CloseAndWait(&run);
    // One request from the crash in the first block plus one for the planted dump.
    EXPECT_EQ(server_.Requests().size(), 2u);
    EXPECT_TRUE(Dumps(folder).empty());
  }
}

TEST_F(CrashUploadE2eTest, NothingLeavesWithoutAYes) {
  // `waiting` is 0 when no question is due, even with a dump in the folder: after a stored no, or
  // when the bundle names no collector. In "the user says no" the dump still counts as 1, because
  // the answer comes after the count, and 0 is stored afterwards.
  struct Case {
    const char* what;
    int consent;          // The stored answer; -1: absent.
    const char* lever;    // The application's answer; null: none.
    bool collector;       // The bundle names the collector.
    const char* waiting;  // The line the application prints.
    int stored;           // The answer stored afterwards; -1: absent.
  } cases[] = {
      {"not asked yet", -1, nullptr, true, "crash reports waiting: 1", -1},
      {"never", 0, nullptr, true, "crash reports waiting: 0", 0},
      {"the user says no", -1, "no", true, "crash reports waiting: 1", 0},
      {"no collector", 1, "yes", false, "crash reports waiting: 0", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunFolder folder("crash_upload_none");
    ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
    PlantDump(folder, "corvane-20270115-075900-11.dmp");
    // The registry keeps the answer of the case before, so each case sets or deletes it
    // explicitly.
    if (c.consent < 0) {
      ASSERT_TRUE(consent_.Delete());
    } else {
      ASSERT_TRUE(consent_.SetDword(static_cast<DWORD>(c.consent)));
    }
    fs::path bundle =
        c.collector ? BundleFor(folder, "/ok/minidump") : BundleDirectory();
    std::vector<std::string> arguments = {"--close-after-first-frame"};
    if (c.lever)
      arguments.push_back(std::string("--crash-report-consent=") + c.lever);
    CorvaneRun run(bundle, folder, arguments);
    ASSERT_TRUE(run.started()) << run.start_error();
    ASSERT_TRUE(run.WaitForExit()) << "still running";
    EXPECT_EQ(run.exit_code(), 0u) << run.err();
    EXPECT_TRUE(HasLine(run.OutLines(), c.waiting)) << run.out();
    EXPECT_TRUE(HasLine(run.OutLines(), "summary shown")) << run.out();
    // The collector is shared by the cases, so this covers the earlier ones too.
    EXPECT_EQ(server_.Requests().size(), 0u);
    EXPECT_EQ(Dumps(folder).size(), 1u);
    DWORD stored = 0;
    DWORD size = sizeof(stored);
    LSTATUS status =
        ::RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kConsentValue,
                       RRF_RT_REG_DWORD, nullptr, &stored, &size);
    if (c.stored < 0) {
      // Absent and 0 are different answers: absent means the question is still open, 0 means no.
      EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
    } else {
      EXPECT_EQ(status, ERROR_SUCCESS);
      EXPECT_EQ(stored, static_cast<DWORD>(c.stored));
    }
    // With no buffer the call only asks whether the value exists. SetUp deleted it, so finding it
    // would mean that one of these runs made it.
    EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kGuidValue,
                             RRF_RT_REG_SZ, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND)
        << "an id was made for nothing";
  }
}

TEST_F(CrashUploadE2eTest, AHangingCollectorHoldsUpNeitherTheFrameNorTheExit) {
  RunFolder folder("crash_upload_hang");
  ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
  PlantDump(folder, "corvane-20270115-075900-11.dmp");
  fs::path bundle = BundleFor(folder, "/hang");
  CorvaneRun run(bundle, folder,
                 {"--crash-report-consent=yes", "--close-after-first-frame"});
  ASSERT_TRUE(run.started()) << run.start_error();
  // The collector holds the request for minutes and the client waits up to
  // 60 s for its answer; the run must end well before either.
  ASSERT_TRUE(run.WaitForExit(45000)) << "the exit waited for the collector";
  EXPECT_EQ(run.exit_code(), 0u) << run.err();
  EXPECT_TRUE(HasLine(run.OutLines(), "summary shown")) << run.out();
  // Shows that a send had begun, so the quick exit is not simply a run with nothing to upload.
  EXPECT_TRUE(HasLine(run.OutLines(), "crash reports send started: true"))
      << run.out();
  EXPECT_EQ(Dumps(folder).size(), 1u) << "an unsent dump went";
}

TEST_F(CrashUploadE2eTest, TwoCopiesAtOnceSendEachDumpOnce) {
  RunFolder folder("crash_upload_two");
  ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
  std::set<std::string> names;
  // The names run from corvane-20270115-075900-1.dmp to corvane-20270115-075902-1.dmp.
  for (int i = 0; i < 3; ++i) {
    std::string name = "corvane-20270115-07590" + std::to_string(i) + "-1.dmp";
    PlantDump(folder, name);
    names.insert(name);
  }
  ASSERT_TRUE(consent_.SetDword(1));
  fs::path bundle = BundleFor(folder, "/ok/minidump");
  // Each copy has its own working directory and output files, while the crashes folder and the
  // stored yes are shared, so both find the same three dumps.
  std::vector<RunPlace> places;
  for (const char* name : {"first", "second"}) {
    fs::path root = folder.root() / name;
    fs::create_directories(root / "work");
    places.push_back({root / "work", root / "out.txt", root / "err.txt"});
  }
  // Both processes are created first and resumed one right after the other below, so that their
  // starts overlap and they compete for the dumps.
  CorvaneRun first(bundle, places[0], {"--crash-report-consent=yes"}, false,
                   true);
  CorvaneRun second(bundle, places[1], {"--crash-report-consent=yes"}, false,
                    true);
  DWORD error = 0;
  ASSERT_TRUE(first.Resume(&error)) << error;
  ASSERT_TRUE(second.Resume(&error)) << error;
  ASSERT_TRUE(first.WaitForOutLine("crash reports send started: true"))
      << first.out() << first.err();
  ASSERT_TRUE(second.WaitForOutLine("crash reports send started: true"))
      << second.out() << second.err();
  ASSERT_TRUE(WaitForLines(Crashes(folder) / "sent.log", 3))
      << ReadFileBytes(Crashes(folder) / "upload.log") << first.err()
      << second.err();
  CloseAndWait(&first);
  CloseAndWait(&second);
  std::vector<RecordedRequest> requests = server_.Requests();
  // A multiset keeps repeats: a dump sent by both copies would give four names against the
  // expected three, which a set would hide.
  std::multiset<std::string> sent;
  for (RecordedRequest& request : requests) {
    sent.insert(request.files["upload_file_minidump"].first);
  }
  EXPECT_EQ(sent, std::multiset<std::string>(names.begin(), names.end()));
  // The wait above accepts three or more lines, so the exact count is checked once both copies
  // have ended.
  EXPECT_EQ(SplitLines(ReadFileBytes(Crashes(folder) / "sent.log")).size(), 3u);
  EXPECT_TRUE(Dumps(folder).empty());
}

}  // namespace
}  // namespace corvane_e2e
