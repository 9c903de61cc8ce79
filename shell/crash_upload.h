#ifndef SHELL_CRASH_UPLOAD_H_
#define SHELL_CRASH_UPLOAD_H_

// Sending crash dumps to the team's crash collector: what is sent, when,
// and what is recorded. Plain code: the folder, the HTTP client and the
// clock are handed in, so the rules run (and are tested) anywhere; the
// Windows pieces are in crash_upload_windows.cc.
//
//   CrashUploadSettings settings;  // From the bundle
//   (ParseCrashUploadSettings). CrashUploadUser user{CrashReportConsent::kSend,
//   [] { return guid; }}; CrashSendResult result = SendPendingCrashReports(
//       folder, settings, user, &SendHttpRequest, &UnixTimeNow, random_text);
//
// The upload is what every common collector takes (Crashpad's protocol): a
// POST of multipart/form-data with the text fields `prod`, `ver` and `guid`
// and the dump in the file field `upload_file_minidump` (file name: the
// dump's), the whole body gzip-compressed (Content-Encoding: gzip) when the
// settings say the collector takes that. Nothing else is sent. The answer:
//   - 2xx: sent. The body, trimmed, is the report id when it is 1 to 64
//     printable characters (else "-"). The dump is removed and the line
//     "<time> <dump file> <report id>" appended to sent.log (the newest
//     kSentLogLines lines are kept).
//   - 429: nothing more is sent until its Retry-After (seconds or an HTTP
//     date; an hour when it has none; at most a week).
//   - 5xx, 3xx (redirects are not followed) or no answer: that dump is
//     tried again at a later start, after a backoff of kBackoffSeconds; it
//     is dropped after kMaxAttempts tries. Nothing more is sent in this run.
//   - 413 and any other 4xx: the dump is dropped.
// A dropped dump is removed with a line "<time> <dump file> dropped: <why>"
// in upload.log (also bounded to the newest kSentLogLines lines), where the
// other outcomes are noted too. At most kDailyUploads requests are made per
// UTC day; the count, the backoffs and the Retry-After time live in
// upload-state.txt in the folder. Only one sender works at a time: the
// others find the folder's lock held and return at once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shell/http_client.h"

// The per-build settings, recorded in the bundle as "key=value" lines
// (crash_reports.txt beside the program).
struct CrashUploadSettings {
  std::string url;  // Empty: nothing is sent and nothing asked.
  std::string product = "corvane";
  std::string version;
  bool gzip = true;
};

// Reads the settings file: the keys upload_url, product, version and gzip
// (0 or 1); "#" starts a comment line. False, with the reason in `problem`,
// for an unknown key, a malformed line, a URL that IsAllowedUrl refuses or
// a product or version that is not 1 to 64 characters of [A-Za-z0-9._+-];
// `settings` then has an empty URL (uploads off).
bool ParseCrashUploadSettings(const std::string& text,
                              CrashUploadSettings* settings,
                              std::string* problem);

// The user's answer: the DWORD CrashReportUpload (1 send, 0 never, absent:
// not asked yet).
enum class CrashReportConsent { kAsk, kSend, kNever };

struct CrashUploadUser {
  CrashReportConsent consent = CrashReportConsent::kAsk;
  // The installation's random id, made on first use: called only when a
  // dump is about to be sent, with the sender's lock held.
  std::function<std::string()> installation_guid;
};

// A dump in the crashes folder. `time` is the file's last write, in seconds
// since 1970 (UTC).
struct CrashDumpFile {
  std::string name;
  int64_t time = 0;
  uint64_t size = 0;
};

// One line of sent.log.
struct SentCrashReport {
  std::string time;  // As written: "2027-01-04T21:50:00Z".
  std::string dump;
  std::string id;
};

// The sender's lock on the folder; released when the object goes (and by
// the system when its process ends).
class CrashFolderLock {
 public:
  virtual ~CrashFolderLock() = default;
};

// The crashes folder (Windows: crash_upload_windows.cc). Names are plain
// file names in the folder.
class CrashReportFolder {
 public:
  virtual ~CrashReportFolder() = default;
  // The regular files whose names IsCrashDumpFileName accepts, oldest
  // first.
  virtual std::vector<CrashDumpFile> ListDumps() = 0;
  // False (the reason in `problem`) when the file cannot be read or is
  // longer than `max_bytes`.
  virtual bool ReadDump(const std::string& name, uint64_t max_bytes,
                        std::string* bytes, std::string* problem) = 0;
  virtual bool RemoveDump(const std::string& name) = 0;
  // The whole text of a file of ours; empty when there is none.
  virtual std::string ReadText(const std::string& name) = 0;
  // Replaces a file of ours as a whole (never half-written).
  virtual bool WriteText(const std::string& name, const std::string& text) = 0;
  // Null when another sender holds the lock.
  virtual std::unique_ptr<CrashFolderLock> TryLock() = 0;
};

inline constexpr char kSentLogFile[] = "sent.log";
inline constexpr char kUploadLogFile[] = "upload.log";
inline constexpr char kUploadStateFile[] = "upload-state.txt";
inline constexpr size_t kSentLogLines = 100;
inline constexpr int kDailyUploads = 5;
inline constexpr int kMaxAttempts = 4;
// The wait after the first, second and third failed try of a dump.
inline constexpr int64_t kBackoffSeconds[] = {3600, 6 * 3600, 24 * 3600};
inline constexpr int64_t kDefaultRetryAfterSeconds = 3600;
inline constexpr int64_t kMaxRetryAfterSeconds = 7 * 24 * 3600;
// Larger dumps are dropped unsent: no collector takes them (Sentry's limit
// is 100 MB uncompressed).
inline constexpr uint64_t kMaxDumpBytes = 100ull << 20;
inline constexpr std::chrono::milliseconds kUploadTimeout{60000};
inline constexpr uint64_t kMaxAnswerBytes = 64 * 1024;

// "corvane-<letters, digits, '-' or '_'>.dmp": the names the crash handler
// gives its dumps. Other files of the folder are never read or removed.
bool IsCrashDumpFileName(const std::string& name);

using HttpSendFunction = std::function<HttpResponse(const HttpRequest&)>;
// Seconds since 1970, UTC.
using UnixClock = std::function<int64_t()>;

// What one run did.
struct CrashSendResult {
  bool busy = false;  // Another sender held the lock: nothing was done.
  int sent = 0;
  int failed = 0;                // Kept for a later try.
  int dropped = 0;               // Removed unsent.
  std::vector<std::string> log;  // The lines added to upload.log.
};

// Sends the folder's dumps that are due, oldest first, when `settings` has
// a URL and `user` said yes; does nothing otherwise. `random_text` makes
// the multipart boundary unique (any text; the Windows side gives random
// bytes in hex). Blocking: at most one request at a time, each bounded by
// kUploadTimeout per step.
CrashSendResult SendPendingCrashReports(CrashReportFolder& folder,
                                        const CrashUploadSettings& settings,
                                        const CrashUploadUser& user,
                                        const HttpSendFunction& http,
                                        const UnixClock& clock,
                                        const std::string& random_text);

// The dumps waiting for the user's answer or to be sent: none when uploads
// are off or the user said never.
std::vector<CrashDumpFile> PendingCrashReports(
    CrashReportFolder& folder, const CrashUploadSettings& settings,
    CrashReportConsent consent);

// The lines of sent.log, oldest first; malformed lines are skipped.
std::vector<SentCrashReport> ParseSentLog(const std::string& text);

// --- Pieces of the above, for the tests ---------------------------------

// The upload request for one dump.
HttpRequest MakeCrashUploadRequest(const CrashUploadSettings& settings,
                                   const std::string& guid,
                                   const std::string& dump_name,
                                   const std::string& dump_bytes,
                                   const std::string& random_text);

// The report id in a 2xx answer's body, or "-".
std::string ReportIdFromAnswer(const std::string& body);

// Seconds to wait for a Retry-After value at `now`.
int64_t RetryAfterSeconds(const std::string& value, int64_t now);

// `text` with `line` appended, keeping the newest `max_lines` lines.
std::string AppendBoundedLog(const std::string& text, const std::string& line,
                             size_t max_lines);

// "2027-01-04T21:50:00Z".
std::string FormatUtcTime(int64_t unix_seconds);

// A random version-4 UUID in its usual text form from 16 random bytes.
std::string FormatInstallationGuid(const uint8_t (&random)[16]);

#endif  // SHELL_CRASH_UPLOAD_H_
