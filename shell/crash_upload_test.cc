/*
 * Checks the rules for sending crash dumps by running the sender against an in-memory folder, a
 * scripted collector and a clock that the tests set by hand. The fixture joins the three: a test
 * puts dumps in the folder, picks an answer, calls Send() and then looks at the recorded requests,
 * the remaining files and the logs. State carries over from one Send() to the next only through
 * the folder's files, so a later start of the program is played by moving the clock and sending
 * again. Tests that loop over cases on one folder either replace it or rely on what the previous
 * case left there. The last tests call the parsing and formatting functions directly, without the
 * fixture.
 */
#include "shell/crash_upload.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "firebase_app/support/zlib.h"

namespace {

// The time of day matters to the daily limit: 1800000000 % 86400 is 28800, so tests start at 08:00
// with 16 hours left in the UTC day.
constexpr int64_t kStart = 1800000000;  // 2027-01-15T08:00:00Z
const std::string kGuid = "00000000-0000-4000-8000-000000000001";

// The crashes folder in memory.
class FakeFolder : public CrashReportFolder {
 public:
  // Sets the folder's flag for as long as the object lives. It keeps a bare pointer to that flag,
  // so the folder must outlive the lock.
  struct Lock : CrashFolderLock {
    explicit Lock(bool* held) : held_(held) { *held_ = true; }
    ~Lock() override { *held_ = false; }
    bool* held_;
  };

  std::map<std::string, std::string> files;  // Name: bytes.
  // Kept apart from the contents because a file map has no write times. An entry outlives the
  // removal of its file; AddDump overwrites it when the name is used again.
  std::map<std::string, int64_t> times;
  bool held = false;
  // When set, RemoveDump refuses and leaves the file in place, as if something else had it open.
  bool removal_fails = false;
  // Names that are listed as usual but cannot be read, so a test can tell a failed read from a
  // missing dump.
  std::set<std::string> unreadable;

  void AddDump(const std::string& name, int64_t time,
               const std::string& bytes = "MDMP made-up dump") {
    files[name] = bytes;
    times[name] = time;
  }
  bool Has(const std::string& name) const { return files.count(name) != 0; }

  // Applies the real name filter, since the interface promises only accepted names. The map
  // iterates by name, so the sort by time is what gives the oldest-first order that the sender is
  // promised.
  std::vector<CrashDumpFile> ListDumps() override {
    std::vector<CrashDumpFile> dumps;
    for (const auto& [name, bytes] : files) {
      if (!IsCrashDumpFileName(name)) continue;
      dumps.push_back({name, times[name], bytes.size()});
    }
    std::sort(dumps.begin(), dumps.end(),
              [](const auto& a, const auto& b) { return a.time < b.time; });
    return dumps;
  }
  // An oversized dump fails with the same text as an unreadable one, so this result alone does not
  // tell the sender which of the two it met.
  bool ReadDump(const std::string& name, uint64_t max_bytes, std::string* bytes,
                std::string* problem) override {
    if (unreadable.count(name) || !Has(name) ||
        files[name].size() > max_bytes) {
      *problem = "made-up sharing violation";
      return false;
    }
    *bytes = files[name];
    return true;
  }
  bool RemoveDump(const std::string& name) override {
    if (removal_fails) return false;
    return files.erase(name) == 1;
  }
  std::string ReadText(const std::string& name) override {
    return Has(name) ? files[name] : std::string();
  }
  bool WriteText(const std::string& name, const std::string& text) override {
    files[name] = text;
    return true;
  }
  // Does not block: a second caller gets null at once while the first lock lives. Destroying the
  // returned object clears the flag again.
  std::unique_ptr<CrashFolderLock> TryLock() override {
    if (held) return nullptr;
    return std::make_unique<Lock>(&held);
  }
};

// The collector: answers with `answer`, keeps what it got.
struct FakeCollector {
  HttpResponse answer;
  std::vector<HttpRequest> requests;
  // The returned function refers to this object and does not copy it. A test can therefore change
  // `answer` between runs, and every request lands in the same list; the collector must outlive
  // the function.
  HttpSendFunction function() {
    return [this](const HttpRequest& request) {
      requests.push_back(request);
      return answer;
    };
  }
};

// Builds a response; status 0 stands for no answer at all. The error text is filled in only then,
// and it begins with "WinHttp", which the log check for that case looks for.
HttpResponse Answer(int status, const std::string& body = "",
                    std::map<std::string, std::string> headers = {}) {
  HttpResponse response;
  response.status = status;
  response.body = body;
  response.headers = std::move(headers);
  if (status == 0) {
    response.error = 12002;
    response.error_text = "WinHttpReceiveResponse failed, error 12002";
  }
  return response;
}

// Gives the first header with exactly this name, case included, and an empty string when there is
// none. That is why the uncompressed case can compare Content-Encoding with "".
std::string Header(const HttpRequest& request, const std::string& name) {
  for (const auto& header : request.headers) {
    if (header.first == name) return header.second;
  }
  return std::string();
}

struct Part {
  std::string file_name;  // Empty for a text field.
  std::string content;
};

// A multipart/form-data body read as a collector reads it.
std::map<std::string, Part> ParseMultipart(const HttpRequest& request) {
  std::string type = Header(request, "Content-Type");
  // The 9 skips "boundary=" itself. The rest of the header is taken as the boundary, so this
  // reader needs the boundary to be the last parameter and unquoted.
  std::string boundary = type.substr(type.find("boundary=") + 9);
  std::string body = request.body;
  if (Header(request, "Content-Encoding") == "gzip") {
    firebase::ZLib zlib;
    zlib.SetGzipMode();
    std::unique_ptr<uint8_t[]> out;
    // Goes in as 1 GiB and is read afterwards as the length of the uncompressed body.
    uint32_t length = 1 << 30;
    EXPECT_EQ(zlib.UncompressGzipToNewBuffer(
                  &out, &length, reinterpret_cast<const uint8_t*>(body.data()),
                  static_cast<uint32_t>(body.size())),
              Z_OK);
    body.assign(reinterpret_cast<const char*>(out.get()), length);
  }
  std::map<std::string, Part> parts;
  std::string delimiter = "--" + boundary;
  // The body must open with a delimiter and end with the closing one, which has two more dashes
  // and a line break: the 4 extra characters counted in the next check.
  EXPECT_EQ(body.compare(0, delimiter.size(), delimiter), 0);
  EXPECT_EQ(body.substr(body.size() - delimiter.size() - 4),
            delimiter + "--\r\n");
  // Skips the first delimiter and its line break, so that `at` stands on the first part's headers.
  size_t at = delimiter.size() + 2;
  for (;;) {
    // The line break before a delimiter belongs to the delimiter and not to the content. Searching
    // for both together keeps a dump's own bytes exact, even when it ends in a line break.
    size_t next = body.find("\r\n" + delimiter, at);
    if (next == std::string::npos) break;
    std::string part = body.substr(at, next - at);
    size_t head_end = part.find("\r\n\r\n");
    std::string head = part.substr(0, head_end);
    // Takes the first `name="` in the headers. `filename="` contains the same text, so the field
    // name has to come before the file name.
    std::string name = head.substr(head.find("name=\"") + 6);
    name = name.substr(0, name.find('"'));
    Part value;
    size_t file = head.find("filename=\"");
    if (file != std::string::npos) {
      value.file_name = head.substr(file + 10);
      value.file_name = value.file_name.substr(0, value.file_name.find('"'));
    }
    value.content = part.substr(head_end + 4);
    parts[name] = value;
    // Steps over the line break, the delimiter and the two characters after it. After an inner
    // delimiter those two are a line break; after the closing one they are "--", which leaves only
    // the final line break, so the next search finds nothing and the loop ends.
    at = next + 2 + delimiter.size() + 2;
  }
  return parts;
}

class CrashUploadTest : public testing::Test {
 protected:
  CrashUploadTest() {
    settings_.url = "https://collector.example.com/api/1/minidump/?key=test";
    settings_.product = "test-product-1";
    settings_.version = "1.2.3.4";
    // Off by default so that most tests see the body as plain text; the gzip path is switched on
    // where it is tested.
    settings_.gzip = false;
    user_.consent = CrashReportConsent::kSend;
    user_.installation_guid = [this] {
      // Counted because the id may be asked for only when a dump is really about to go out.
      ++guid_calls_;
      return kGuid;
    };
    // The spaces and line break around the id are there to be trimmed: sent.log must show just
    // "report-1".
    collector_.answer = Answer(200, "  report-1\r\n");
  }

  CrashSendResult Send() {
    // The clock reads now_ on each call, so a test moves time by assigning to it. The fixed random
    // text "R" makes the boundary predictable.
    return SendPendingCrashReports(
        folder_, settings_, user_, collector_.function(),
        [this] { return now_; }, "R");
  }

  std::vector<SentCrashReport> Sent() {
    return ParseSentLog(folder_.ReadText(kSentLogFile));
  }

  FakeFolder folder_;
  FakeCollector collector_;
  CrashUploadSettings settings_;
  CrashUploadUser user_;
  int guid_calls_ = 0;
  int64_t now_ = kStart;
};

TEST_F(CrashUploadTest, SendsNothingWithoutAUrlOrAYes) {
  struct Case {
    std::string url;
    CrashReportConsent consent;
  } cases[] = {
      {"", CrashReportConsent::kSend},
      {"https://collector.example.com/", CrashReportConsent::kAsk},
      {"https://collector.example.com/", CrashReportConsent::kNever},
  };
  for (const Case& c : cases) {
    // The same folder serves all three cases; adding the dump again just rewrites its one entry,
    // so the count of files below stays meaningful.
    folder_.AddDump("corvane-20270115-075900-11.dmp", kStart - 60);
    settings_.url = c.url;
    user_.consent = c.consent;
    CrashSendResult result = Send();
    EXPECT_FALSE(result.busy);
    EXPECT_EQ(result.sent + result.failed + result.dropped, 0);
    EXPECT_TRUE(collector_.requests.empty());
    EXPECT_EQ(guid_calls_, 0);
    EXPECT_TRUE(folder_.Has("corvane-20270115-075900-11.dmp"));
    // Still one file means that neither a state file nor a log was created.
    EXPECT_EQ(folder_.files.size(), 1u) << "wrote a file of its own";
  }
}

TEST_F(CrashUploadTest, SendsTheDumpWithTheFieldsAndRecordsTheId) {
  for (bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain");
    collector_.requests.clear();
    settings_.gzip = gzip;
    // Nine awkward bytes come first: a NUL, which would cut a C string short, and a line break
    // with two dashes, which looks like the start of a delimiter. The explicit length 9 keeps the
    // NUL. The long run of one letter is what lets gzip get below a tenth of the size.
    std::string dump = std::string("MDMP\0\r\n--", 9) + std::string(50000, 'd');
    folder_.AddDump("corvane-20270115-075900-11.dmp", kStart - 60, dump);
    CrashSendResult result = Send();
    EXPECT_EQ(result.sent, 1);
    ASSERT_EQ(collector_.requests.size(), 1u);
    const HttpRequest& request = collector_.requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, settings_.url);
    EXPECT_EQ(request.timeout, std::chrono::milliseconds(60000));
    EXPECT_EQ(Header(request, "Content-Encoding"), gzip ? "gzip" : "");
    if (gzip) {
      EXPECT_LT(request.body.size(), dump.size() / 10);
    }
    std::map<std::string, Part> parts = ParseMultipart(request);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts["prod"].content, "test-product-1");
    EXPECT_EQ(parts["ver"].content, "1.2.3.4");
    EXPECT_EQ(parts["guid"].content, kGuid);
    EXPECT_EQ(parts["upload_file_minidump"].file_name,
              "corvane-20270115-075900-11.dmp");
    EXPECT_EQ(parts["upload_file_minidump"].content, dump);
    // The second pass adds a dump under this same name and expects it to be sent, so a name is
    // free again once its dump has been removed.
    EXPECT_FALSE(folder_.Has("corvane-20270115-075900-11.dmp"));
  }
  std::vector<SentCrashReport> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].time, "2027-01-15T08:00:00Z");
  EXPECT_EQ(sent[0].dump, "corvane-20270115-075900-11.dmp");
  EXPECT_EQ(sent[0].id, "report-1");
  EXPECT_EQ(folder_.ReadText(kSentLogFile),
            "2027-01-15T08:00:00Z corvane-20270115-075900-11.dmp report-1\n"
            "2027-01-15T08:00:00Z corvane-20270115-075900-11.dmp report-1\n");
}

// Each answer: what becomes of the dump and when it is tried again.
TEST_F(CrashUploadTest, ActsOnEachKindOfAnswer) {
  // One row per answer. 65 characters is one more than an id may have, and the binary body needs
  // its explicit length because it holds a NUL; both are still sent, with "-" as the id.
  struct Case {
    const char* what;
    HttpResponse answer;
    bool kept;             // The dump is still there.
    const char* sent_id;   // The id in sent.log; null: none.
    int64_t retry_after;   // Kept: no request before this many seconds,
                           // one then.
    const char* log_part;  // In upload.log.
  } cases[] = {
      {"200 with an id", Answer(200, " id-1 "), false, "id-1", 0, "sent"},
      {"201, empty", Answer(201, ""), false, "-", 0, "sent"},
      {"200 with binary", Answer(200, std::string("\x01\xff\0a", 4)), false,
       "-", 0, "sent"},
      {"200 with 65 bytes", Answer(200, std::string(65, 'i')), false, "-", 0,
       "sent"},
      {"413", Answer(413, "too big"), false, nullptr, 0,
       "dropped: the "
       "collector refused it (413, too large)"},
      {"404", Answer(404), false, nullptr, 0,
       "dropped: the collector refused "
       "it (404)"},
      {"500", Answer(500), true, nullptr, 3600, "the collector failed (500)"},
      {"503", Answer(503), true, nullptr, 3600, "(503)"},
      {"no answer", Answer(0), true, nullptr, 3600, "no answer (WinHttp"},
      {"302", Answer(302, "", {{"location", "https://example.com/"}}), true,
       nullptr, 3600, "redirects (302)"},
      {"429 for 120 s", Answer(429, "", {{"retry-after", "120"}}), true,
       nullptr, 120, "busy (429)"},
      {"429 without a time", Answer(429), true, nullptr, 3600, "busy (429)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each row: a backoff or Retry-After left by one row would hold up the
    // next, and the daily count would run out after five.
    folder_ = FakeFolder();
    collector_.requests.clear();
    now_ = kStart;
    const std::string dump = "corvane-20270115-075900-11.dmp";
    folder_.AddDump(dump, kStart - 60);
    collector_.answer = c.answer;
    Send();
    EXPECT_EQ(collector_.requests.size(), 1u);
    EXPECT_EQ(folder_.Has(dump), c.kept);
    std::vector<SentCrashReport> sent = Sent();
    if (c.sent_id) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].id, c.sent_id);
    } else {
      EXPECT_TRUE(sent.empty());
    }
    EXPECT_NE(folder_.ReadText(kUploadLogFile).find(c.log_part),
              std::string::npos)
        << folder_.ReadText(kUploadLogFile);
    if (!c.kept) continue;
    collector_.answer = Answer(200, "later");
    // Tests both sides of the limit. For "429 for 120 s" there is no request at kStart + 119, and
    // one at kStart + 120: the due second itself counts as due.
    now_ = kStart + c.retry_after - 1;
    Send();
    EXPECT_EQ(collector_.requests.size(), 1u) << "tried again too soon";
    now_ = kStart + c.retry_after;
    Send();
    EXPECT_EQ(collector_.requests.size(), 2u) << "not tried again in time";
    EXPECT_FALSE(folder_.Has(dump));
  }
}

TEST_F(CrashUploadTest, DropsADumpAfterTheLastTryWithBackoffBetween) {
  const std::string dump = "corvane-20270115-075900-11.dmp";
  folder_.AddDump(dump, kStart - 60);
  collector_.answer = Answer(500);
  // The wait before each try, so the four tries fall 0, 1, 7 and 31 hours after kStart. No more
  // than three share a UTC day, which keeps the daily limit out of the way.
  int64_t waits[] = {0, 3600, 6 * 3600, 24 * 3600};
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    now_ += waits[attempt];
    EXPECT_TRUE(folder_.Has(dump)) << attempt;
    Send();
    EXPECT_EQ(collector_.requests.size(), static_cast<size_t>(attempt + 1));
    Send();  // At once again: not due.
    EXPECT_EQ(collector_.requests.size(), static_cast<size_t>(attempt + 1));
  }
  EXPECT_FALSE(folder_.Has(dump));
  EXPECT_NE(folder_.ReadText(kUploadLogFile)
                .find("dropped: the collector "
                      "failed (500), 4 tries"),
            std::string::npos)
      << folder_.ReadText(kUploadLogFile);
  // The dropped dump's entry must leave the state file as well, or entries would pile up for files
  // that are gone.
  EXPECT_EQ(folder_.ReadText(kUploadStateFile).find("dump "),
            std::string::npos);
}

TEST_F(CrashUploadTest, StopsTheRunWhenTheCollectorFailsOrIsBusy) {
  // The three answers that end a run: a failure, no answer, and busy without a Retry-After. The
  // second dump is due and must still stay untried.
  for (HttpResponse answer : {Answer(500), Answer(0), Answer(429)}) {
    folder_ = FakeFolder();
    collector_.requests.clear();
    folder_.AddDump("corvane-20270115-075900-11.dmp", kStart - 60);
    folder_.AddDump("corvane-20270115-075901-12.dmp", kStart - 59);
    collector_.answer = answer;
    Send();
    ASSERT_EQ(collector_.requests.size(), 1u) << answer.status;
    // The oldest first.
    EXPECT_NE(ParseMultipart(collector_.requests[0])["upload_file_minidump"]
                  .file_name.find("075900"),
              std::string::npos);
  }
}

TEST_F(CrashUploadTest, MakesAtMostFiveRequestsADay) {
  for (int i = 0; i < 7; ++i) {
    folder_.AddDump("corvane-20270115-0759" + std::to_string(10 + i) + "-1.dmp",
                    kStart - 60 + i);
  }
  collector_.answer = Answer(500);
  Send();  // One failed request counts too.
  collector_.answer = Answer(200, "id");
  // The oldest dump is now in its backoff and is passed over, so the four left of the day's five
  // requests go to the next four dumps.
  Send();
  EXPECT_EQ(collector_.requests.size(), 5u);
  EXPECT_EQ(Sent().size(), 4u);
  now_ = kStart + 86400 - (kStart % 86400) - 1;  // 23:59:59 the same day.
  Send();
  EXPECT_EQ(collector_.requests.size(), 5u);
  now_ += 1;  // The next day.
  Send();
  // Three dumps were left, the one that failed and the two newest. The new day's count starts at
  // zero and the backoff has long passed, so all three go out: 5 + 3 = 8 requests, 1 + 7 of them
  // failed and sent.
  EXPECT_EQ(collector_.requests.size(), 8u);
  EXPECT_EQ(Sent().size(), 7u);
  EXPECT_TRUE(folder_.ListDumps().empty());
}

TEST_F(CrashUploadTest, LeavesTheFolderToTheSenderThatHoldsTheLock) {
  folder_.AddDump("corvane-20270115-075900-11.dmp", kStart - 60);
  std::unique_ptr<CrashFolderLock> other = folder_.TryLock();
  ASSERT_TRUE(other);
  CrashSendResult result = Send();
  EXPECT_TRUE(result.busy);
  EXPECT_TRUE(collector_.requests.empty());
  // Releases the lock as the other sender would on finishing; the next run must then get it and
  // give it back.
  other.reset();
  EXPECT_EQ(Send().sent, 1);
  EXPECT_FALSE(folder_.held) << "the lock outlived the run";
}

TEST_F(CrashUploadTest, SkipsOrDropsWhatIsNotASendableDump) {
  // Readable, but it does not begin with "MDMP" as the other dumps do, so it is dropped without a
  // request.
  folder_.AddDump("corvane-20270115-075900-11.dmp", kStart - 60, "not a dump");
  folder_.AddDump("corvane-20270115-075901-12.dmp", kStart - 59);
  folder_.unreadable.insert("corvane-20270115-075901-12.dmp");
  // 4 + kMaxDumpBytes - 3 is one byte over the limit. It is the newest of the three accepted
  // names, so dropping it also shows that the unreadable dump before it did not end the run.
  folder_.AddDump("corvane-20270115-075902-13.dmp", kStart - 58,
                  "MDMP" + std::string(kMaxDumpBytes - 3, 'x'));
  folder_.AddDump("other.dmp", kStart - 57);
  folder_.AddDump("corvane-x\".dmp", kStart - 56);
  CrashSendResult result = Send();
  EXPECT_TRUE(collector_.requests.empty());
  EXPECT_EQ(result.dropped, 2);
  EXPECT_FALSE(folder_.Has("corvane-20270115-075900-11.dmp"));
  EXPECT_FALSE(folder_.Has("corvane-20270115-075902-13.dmp"));
  // Not read now: tried at the next run, with no try counted.
  EXPECT_TRUE(folder_.Has("corvane-20270115-075901-12.dmp"));
  EXPECT_TRUE(folder_.Has("other.dmp"));
  EXPECT_TRUE(folder_.Has("corvane-x\".dmp"));
  folder_.unreadable.clear();
  EXPECT_EQ(Send().sent, 1);
  // One call in two runs: the first run made no request and so never needed the id.
  EXPECT_EQ(guid_calls_, 1);
}

TEST_F(CrashUploadTest, NeverSendsADumpTwiceWhenItCannotBeRemoved) {
  folder_.AddDump("corvane-20270115-075900-11.dmp", kStart - 60);
  folder_.removal_fails = true;
  EXPECT_EQ(Send().sent, 1);
  // The file is still in the folder, but a sent dump no longer counts as waiting.
  EXPECT_TRUE(PendingCrashReports(folder_, settings_, user_.consent).empty());
  Send();
  EXPECT_EQ(collector_.requests.size(), 1u);
  folder_.removal_fails = false;
  // With removal working again, this run clears the leftover file and makes no request for it.
  Send();
  EXPECT_EQ(collector_.requests.size(), 1u);
  EXPECT_FALSE(folder_.Has("corvane-20270115-075900-11.dmp"));
}

TEST_F(CrashUploadTest, ReadsAChangedOrDamagedStateFile) {
  folder_.AddDump("corvane-20270115-075900-11.dmp", kStart - 60);
  // The rows are lines that cannot be parsed, which are ignored, a dump due in 5 seconds, a
  // Retry-After 5 seconds ahead, today's count used up, and the same count for yesterday, which no
  // longer holds.
  struct Case {
    std::string state;
    size_t requests;  // After one run.
  } cases[] = {
      {"garbage\n\x01\x02 dump\nretry-after x\nday 1\n", 1},
      {"dump corvane-20270115-075900-11.dmp 1 " + std::to_string(kStart + 5) +
           "\n",
       0},
      {"retry-after " + std::to_string(kStart + 5) + "\n", 0},
      {"day " + std::to_string(kStart / 86400) + " 5\n", 0},
      {"day " + std::to_string(kStart / 86400 - 1) + " 5\n", 1},
  };
  for (const Case& c : cases) {
    collector_.requests.clear();
    // A failure keeps the dump for the next row. The state file is replaced for each row, so the
    // tries do not add up to a drop.
    collector_.answer = Answer(500);
    folder_.files[kUploadStateFile] = c.state;
    Send();
    EXPECT_EQ(collector_.requests.size(), c.requests) << c.state;
  }
}

TEST_F(CrashUploadTest, ListsTheWaitingDumpsUnlessOffOrRefused) {
  folder_.AddDump("corvane-20270115-075901-12.dmp", kStart - 59);
  folder_.AddDump("corvane-20270115-075900-11.dmp", kStart - 60);
  folder_.AddDump("notes.txt", kStart);
  std::vector<CrashDumpFile> waiting =
      PendingCrashReports(folder_, settings_, CrashReportConsent::kAsk);
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting[0].name, "corvane-20270115-075900-11.dmp");
  EXPECT_EQ(waiting[0].time, kStart - 60);
  EXPECT_EQ(waiting[0].size, std::string("MDMP made-up dump").size());
  EXPECT_EQ(
      PendingCrashReports(folder_, settings_, CrashReportConsent::kSend).size(),
      2u);
  EXPECT_TRUE(
      PendingCrashReports(folder_, settings_, CrashReportConsent::kNever)
          .empty());
  settings_.url.clear();
  EXPECT_TRUE(PendingCrashReports(folder_, settings_, CrashReportConsent::kAsk)
                  .empty());
}

TEST(CrashUploadRequestTest, PicksABoundaryThatTheDumpDoesNotHold) {
  CrashUploadSettings settings;
  settings.url = "https://collector.example.com/";
  settings.gzip = false;
  // Contains the first two boundaries that would be tried for "R", so the number at the end has to
  // move on to 2. A boundary found inside the dump would split it in two for the collector.
  std::string dump = "MDMP corvane-R-0 corvane-R-1";
  HttpRequest request =
      MakeCrashUploadRequest(settings, kGuid, "corvane-1.dmp", dump, "R");
  EXPECT_EQ(Header(request, "Content-Type"),
            "multipart/form-data; boundary=corvane-R-2");
  EXPECT_EQ(ParseMultipart(request)["upload_file_minidump"].content, dump);
}

TEST(CrashUploadSettingsTest, ReadsTheBundleSettings) {
  struct Case {
    std::string text;
    bool ok;
    std::string url, product, version;
    bool gzip;
  } cases[] = {
      {"# made by the build\nupload_url=https://o1.ingest.example.com/api/2/"
       "minidump/?sentry_key=abc\nproduct=test-product-1\nversion=1.0.15+347\n"
       "gzip=0\n",
       true, "https://o1.ingest.example.com/api/2/minidump/?sentry_key=abc",
       "test-product-1", "1.0.15+347", false},
      {"upload_url=\r\nproduct=corvane\r\nversion=1.0\r\n", true, "", "corvane",
       "1.0", true},
      {" upload_url = http://127.0.0.1:8080/submit \n", true,
       "http://127.0.0.1:8080/submit", "corvane", "", true},
      {"upload_url=http://collector.example.com/\n", false, "", "corvane", "",
       true},
      {"upload_url=https://collector.example.com/\nproduct=a b\n", false, "",
       "corvane", "", true},
      {"upload_url=https://collector.example.com/\nversion=\n", false, "",
       "corvane", "", true},
      {"upload_url=https://collector.example.com/\nversion=1\"\n", false, "",
       "corvane", "", true},
      {"upload_url=https://collector.example.com/\ngzip=yes\n", false, "",
       "corvane", "", true},
      {"upload_url=https://collector.example.com/\nuser=me\n", false, "",
       "corvane", "", true},
      {"upload_url https://collector.example.com/\n", false, "", "corvane", "",
       true},
  };
  for (const Case& c : cases) {
    CrashUploadSettings settings;
    std::string problem;
    EXPECT_EQ(ParseCrashUploadSettings(c.text, &settings, &problem), c.ok)
        << c.text;
    EXPECT_EQ(problem.empty(), c.ok) << c.text;
    EXPECT_EQ(settings.url, c.url) << c.text;
    // After a refusal only the empty URL is checked, since that alone turns uploads off.
    if (!c.ok) continue;
    EXPECT_EQ(settings.product, c.product) << c.text;
    EXPECT_EQ(settings.version, c.version) << c.text;
    EXPECT_EQ(settings.gzip, c.gzip) << c.text;
  }
}

TEST(CrashUploadPiecesTest, ReadsRetryAfterInBothForms) {
  const int64_t now = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT.
  // 08:59:37 is ten minutes after `now`, hence 600; a date already past gives 0. The last two rows
  // differ: 99999999999 fits in 64 bits and is cut to a week, while the 21-digit number does not
  // fit and gets the default hour, like other unreadable values.
  struct Case {
    const char* value;
    int64_t seconds;
  } cases[] = {
      {"120", 120},
      {" 30 ", 30},
      {"0", 0},
      {"Sun, 06 Nov 1994 08:59:37 GMT", 600},
      {"Sun, 06 Nov 1994 08:00:00 GMT", 0},
      {"Sun, 06 Nov 1994 08:59:37 PST", 3600},
      {"", 3600},
      {"-5", 3600},
      {"soon", 3600},
      {"99999999999", 7 * 24 * 3600},
      {"999999999999999999999", 3600},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RetryAfterSeconds(c.value, now), c.seconds) << c.value;
  }
}

TEST(CrashUploadPiecesTest, KeepsTheNewestLinesOfALog) {
  std::string log;
  for (int i = 1; i <= 105; ++i) {
    log = AppendBoundedLog(log, "line " + std::to_string(i), 100);
  }
  std::vector<SentCrashReport> none = ParseSentLog(log);
  EXPECT_EQ(none.size(), 0u);  // Two words a line: not sent.log lines.
  EXPECT_EQ(log.substr(0, 8), "line 6\nl");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 100);
  EXPECT_EQ(log.substr(log.size() - 9), "line 105\n");
}

TEST(CrashUploadPiecesTest, AcceptsOnlyTheHandlersDumpNames) {
  // The match is exact, case included, and needs at least one character between prefix and
  // extension. Quotes would break the multipart header that carries the name, and dots or
  // backslashes could lead out of the folder.
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {"corvane-20270115-075900-11.dmp", true},
      {"corvane-a_B.dmp", true},
      {"corvane-.dmp", false},
      {"corvane-x.DMP", false},
      {"other-1.dmp", false},
      {"corvane-1.dmp.txt", false},
      {"corvane-a\".dmp", false},
      {"corvane-a b.dmp", false},
      {"corvane-..\\x.dmp", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCrashDumpFileName(c.name), c.ok) << c.name;
  }
}

TEST(CrashUploadPiecesTest, FormatsTimesAndGuids) {
  EXPECT_EQ(FormatUtcTime(0), "1970-01-01T00:00:00Z");
  // A leap day in a century year that is divisible by 400.
  EXPECT_EQ(FormatUtcTime(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(FormatUtcTime(kStart), "2027-01-15T08:00:00Z");
  uint8_t ones[16];
  std::fill(std::begin(ones), std::end(ones), 0xff);
  // All ones and all zeros show which bits are fixed: the third group always starts with 4, the
  // version, and the top two bits of the fourth are 10, which turns ff into bf and 00 into 80.
  EXPECT_EQ(FormatInstallationGuid(ones),
            "ffffffff-ffff-4fff-bfff-ffffffffffff");
  uint8_t zeros[16] = {};
  EXPECT_EQ(FormatInstallationGuid(zeros),
            "00000000-0000-4000-8000-000000000000");
}

TEST(CrashUploadPiecesTest, ReadsSentLog) {
  // The id is the rest of the line after the second space, so it may contain spaces itself; the
  // carriage return is not part of it.
  std::vector<SentCrashReport> reports = ParseSentLog(
      "2027-01-15T08:00:00Z corvane-1.dmp id with space\r\n"
      "broken\n\n2027-01-15T08:00:01Z corvane-2.dmp -\n");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].id, "id with space");
  EXPECT_EQ(reports[1].dump, "corvane-2.dmp");
  EXPECT_EQ(reports[1].id, "-");
}

}  // namespace
