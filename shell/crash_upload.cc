/*
 * Decides which crash dumps are sent, builds the upload and acts on the collector's answer; the
 * folder, the HTTP call, the clock and the random text come from the caller.
 * SendPendingCrashReports checks address and consent, takes the folder lock and lets Sender go
 * through the dumps. Sender loads the state left by earlier runs, judges each dump by it, sends
 * through MakeCrashUploadRequest, and writes the state back once at the end. Each dump's outcome
 * either lets the run go on or ends it. The remaining functions parse and format the settings,
 * state, logs, dates and ids that this path uses.
 */
#include "shell/crash_upload.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "firebase_app/support/zlib.h"
#include "shell/http_url.h"

namespace {

constexpr char kDumpPrefix[] = "corvane-";
constexpr char kDumpSuffix[] = ".dmp";
constexpr char kDumpField[] = "upload_file_minidump";
constexpr size_t kMaxReportIdBytes = 64;
constexpr size_t kMaxSettingBytes = 64;

// Compares ranges by hand, so the locale plays no part. Quotes, spaces and line breaks are
// refused, which lets TextPart put product and version into the body unescaped.
bool IsSettingText(const std::string& text) {
  if (text.empty() || text.size() > kMaxSettingBytes) return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '+' ||
              c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string Trim(const std::string& text) {
  const char* kSpace = " \t\r\n\f\v";
  size_t start = text.find_first_not_of(kSpace);
  // For text of white space only, the search finds nothing, and the subtraction below must not run
  // on npos.
  if (start == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(kSpace);
  return text.substr(start, end - start + 1);
}

// Takes both LF and CRLF. Empty lines inside the text are kept, but a final newline does not add
// one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so that a leap day is the last day of its year: January and
  // February belong to the year before.
  year -= month <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down. An era is
  // 400 years, or 146097 days, after which the calendar repeats.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0 for March, 31
  // for April, 61 for May.
  const unsigned day_of_year =
      (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 719468 is the day number of 1970-01-01 counted from 0000-03-01. That date gives era 4, year
  // 369 and day 306 of the year, so day 135080 of the era; 584388 + 135080 - 719468 is 0.
  return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), the form HTTP servers
// send; false for anything else.
bool ParseHttpDate(const std::string& text, int64_t* unix_seconds) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Three characters and the terminating zero; the widths in the format below must not exceed
  // this.
  char weekday[4] = {}, month_name[4] = {}, zone[4] = {};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  int consumed = 0;
  // sscanf does not count %n, so a full match returns 8. The consumed length must equal the
  // text's, which refuses anything after the zone. The weekday has to be there but is not checked
  // against the date.
  if (std::sscanf(text.c_str(), "%3[A-Za-z], %2d %3s %4d %2d:%2d:%2d %3s%n",
                  weekday, &day, month_name, &year, &hour, &minute, &second,
                  zone, &consumed) != 8 ||
      static_cast<size_t>(consumed) != text.size() ||
      std::string(zone) != "GMT") {
    return false;
  }
  int month = 0;
  while (month < 12 && std::string(kMonths[month]) != month_name) ++month;
  // Second 60 is let through for a leap second. The date in the example above is day 9075 and
  // second 31777 of that day, which makes 784111777.
  if (month == 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 60 || year < 1970) {
    return false;
  }
  *unix_seconds = DaysFromCivil(year, month + 1, day) * 86400 + hour * 3600 +
                  minute * 60 + second;
  return true;
}

// The sender's memory between runs (upload-state.txt):
//   retry-after <unix seconds>
//   day <days since 1970> <requests made that day>
//   dump <file> <failed tries> <not before, unix seconds>
//   sent <file>        (sent, but it could not be removed)
// Lines it cannot read are ignored: the file is the user's to change, and
// the worst a changed one does is send sooner or later.
struct UploadState {
  struct Dump {
    int attempts = 0;
    int64_t not_before = 0;
  };
  int64_t retry_after = 0;
  // -1 stands for no day recorded: FormatState then leaves the line out, and the first dump that
  // gets as far as the daily count starts a new day.
  int64_t day = -1;
  int requests_today = 0;
  std::map<std::string, Dump> dumps;
  std::set<std::string> sent;
};

UploadState ParseState(const std::string& text) {
  UploadState state;
  for (const std::string& line : Lines(text)) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "retry-after") {
      int64_t value = 0;
      // A value is stored only once it has been read whole, so a damaged line leaves the default
      // in place. When a key is repeated, the last readable line wins.
      if (in >> value) state.retry_after = value;
    } else if (key == "day") {
      int64_t day = 0;
      int count = 0;
      if (in >> day >> count) {
        state.day = day;
        state.requests_today = count;
      }
    } else if (key == "dump") {
      std::string name;
      UploadState::Dump dump;
      // Names from this file are later compared with real dump names, so others are not taken in.
      // An accepted name holds no spaces, which is why reading word by word is enough.
      if (in >> name >> dump.attempts >> dump.not_before &&
          IsCrashDumpFileName(name)) {
        state.dumps[name] = dump;
      }
    } else if (key == "sent") {
      std::string name;
      if (in >> name && IsCrashDumpFileName(name)) state.sent.insert(name);
    }
  }
  return state;
}

// Only what concerns dumps still in the folder is kept.
std::string FormatState(const UploadState& state,
                        const std::set<std::string>& present) {
  std::ostringstream out;
  if (state.retry_after != 0)
    out << "retry-after " << state.retry_after << "\n";
  if (state.day >= 0) {
    out << "day " << state.day << " " << state.requests_today << "\n";
  }
  for (const auto& [name, dump] : state.dumps) {
    // A dump that was removed is no longer in present, so its entry disappears and the file does
    // not grow with every crash.
    if (present.count(name) == 0) continue;
    out << "dump " << name << " " << dump.attempts << " " << dump.not_before
        << "\n";
  }
  for (const std::string& name : state.sent) {
    if (present.count(name) != 0) out << "sent " << name << "\n";
  }
  return out.str();
}

bool Gzip(const std::string& bytes, std::string* compressed) {
  // zlib's lengths are 32 bits here. The limit leaves room for the slack added below without
  // overflowing them.
  if (bytes.size() > 0xffffffffu / 2) return false;
  firebase::ZLib zlib;
  zlib.SetGzipMode();
  // Data that does not compress grows a little, so the buffer is larger than the input: 70000
  // bytes get 70134.
  std::vector<uint8_t> out(bytes.size() + bytes.size() / 1000 + 64);
  uint32_t out_length = static_cast<uint32_t>(out.size());
  // On failure the output string stays untouched, and the caller sends the body as it is.
  if (zlib.Compress(out.data(), &out_length,
                    reinterpret_cast<const uint8_t*>(bytes.data()),
                    static_cast<uint32_t>(bytes.size())) != Z_OK) {
    return false;
  }
  compressed->assign(reinterpret_cast<const char*>(out.data()), out_length);
  return true;
}

// Begins with the delimiter and ends with a line break, so parts can be joined one after another.
// Name and value are not escaped and must hold no quote or line break that would alter the part.
std::string TextPart(const std::string& boundary, const std::string& name,
                     const std::string& value) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
         name + "\"\r\n\r\n" + value + "\r\n";
}

// The one run of SendPendingCrashReports, with the lock held.
class Sender {
 public:
  Sender(CrashReportFolder& folder, const CrashUploadSettings& settings,
         const CrashUploadUser& user, const HttpSendFunction& http,
         const UnixClock& clock, const std::string& random_text)
      : folder_(folder),
        settings_(settings),
        user_(user),
        http_(http),
        clock_(clock),
        random_text_(random_text) {}

  CrashSendResult Run() {
    state_ = ParseState(folder_.ReadText(kUploadStateFile));
    std::vector<CrashDumpFile> dumps = folder_.ListDumps();
    // All names go in before the first send. If the run stops early, the dumps it did not reach
    // must still count as present, or FormatState would forget their failed tries.
    for (const CrashDumpFile& dump : dumps) present_.insert(dump.name);
    for (const CrashDumpFile& dump : dumps) {
      if (!SendOne(dump)) break;
    }
    // Also reached after a break, so that a pause or backoff set by the last dump holds for the
    // next run.
    folder_.WriteText(kUploadStateFile, FormatState(state_, present_));
    return result_;
  }

 private:
  // False when nothing more is to be sent in this run.
  bool SendOne(const CrashDumpFile& dump) {
    int64_t now = clock_();
    // Comes before the pause and the daily limit because it needs no request, only another try at
    // removing the file.
    if (state_.sent.count(dump.name) != 0) {
      // Sent before; its removal failed then.
      if (folder_.RemoveDump(dump.name)) Forget(dump.name);
      return true;
    }
    // The pause is for the collector as a whole, so the run ends instead of going on to the next
    // dump.
    if (now < state_.retry_after) {
      Note(now, dump.name,
           "waiting: the collector asked for a pause until " +
               FormatUtcTime(state_.retry_after));
      return false;
    }
    // Creates an entry with no tries for a new dump. A map keeps references valid while others are
    // added, so Handle can change this entry until Forget erases it.
    UploadState::Dump& entry = state_.dumps[dump.name];
    // Only this dump is waiting; the others may still be sent.
    if (now < entry.not_before) return true;
    // Rounds down before 1970 too: 86399 is day 0, 86400 is day 1 and -1 is day -1. The daily
    // count thus starts anew at midnight UTC.
    int64_t today = now >= 0 ? now / 86400 : (now - 86399) / 86400;
    if (state_.day != today) {
      state_.day = today;
      state_.requests_today = 0;
    }
    if (state_.requests_today >= kDailyUploads) {
      Note(now, dump.name,
           "waiting: " + std::to_string(kDailyUploads) +
               " uploads were made today");
      return false;
    }
    std::string bytes, problem;
    // Uses the size from the listing, so a dump that is too large is dropped without being read.
    if (dump.size > kMaxDumpBytes) {
      Drop(now, dump.name,
           "larger than " + std::to_string(kMaxDumpBytes >> 20) + " MB");
      return true;
    }
    if (!folder_.ReadDump(dump.name, kMaxDumpBytes, &bytes, &problem)) {
      // A dump that is still being written or is held open: later.
      Note(now, dump.name, "not read now: " + problem);
      return true;
    }
    // Content shorter than four bytes, or empty, compares unequal and is dropped as well.
    if (bytes.compare(0, 4, "MDMP") != 0) {
      Drop(now, dump.name, "not a minidump");
      return true;
    }
    // Asked for only when a dump is really about to go out, so a run that sends nothing requests
    // no id. Later dumps of the run reuse it.
    if (guid_.empty()) guid_ = user_.installation_guid();
    // Counted before the answer is known: failed requests use up the daily limit too.
    ++state_.requests_today;
    HttpRequest request = MakeCrashUploadRequest(settings_, guid_, dump.name,
                                                 bytes, random_text_);
    HttpResponse response = http_(request);
    // The clock is read again because the request may have taken long; pause and backoff are
    // counted from the answer.
    return Handle(clock_(), dump.name, response, &entry);
  }

  // A 2xx answer means sent, 429 pauses all sending, any other 4xx drops the dump, and everything
  // else, no answer included, is a failed try with a backoff. Returns whether the run may go on to
  // the next dump.
  bool Handle(int64_t now, const std::string& name,
              const HttpResponse& response, UploadState::Dump* entry) {
    int status = response.status;
    if (status >= 200 && status < 300) {
      // The status alone decides that the dump was sent. If reading the body failed, its text is
      // not used and the id becomes a dash.
      std::string id = ReportIdFromAnswer(response.error == 0 ? response.body
                                                              : std::string());
      std::string line = FormatUtcTime(now) + " " + name + " " + id;
      folder_.WriteText(kSentLogFile,
                        AppendBoundedLog(folder_.ReadText(kSentLogFile), line,
                                         kSentLogLines));
      Note(now, name, "sent, report " + id);
      ++result_.sent;
      // A sent dump that cannot be removed is remembered by name, so that the next run tries to
      // remove it and does not send it a second time.
      if (folder_.RemoveDump(name)) {
        Forget(name);
      } else {
        state_.sent.insert(name);
      }
      return true;
    }
    // Must be tested before the other 4xx answers, which would drop the dump. The tries are not
    // raised, so a busy collector does not use them up.
    if (status == 429) {
      // The header is looked up in lower case, so the map has to hold its names that way.
      auto found = response.headers.find("retry-after");
      int64_t wait = RetryAfterSeconds(
          found == response.headers.end() ? std::string() : found->second, now);
      state_.retry_after = now + wait;
      Note(now, name,
           "the collector is busy (429): nothing is sent before " +
               FormatUtcTime(state_.retry_after));
      ++result_.failed;
      return false;
    }
    // The answer is about this dump, so the run goes on with the next one.
    if (status >= 400 && status < 500) {
      Drop(now, name,
           "the collector refused it (" + std::to_string(status) +
               (status == 413 ? ", too large)" : ")"));
      return true;
    }
    std::string why;
    if (status == 0) {
      why = "no answer (" + response.error_text + ")";
    } else if (status >= 300 && status < 400) {
      why = "the collector redirects (" + std::to_string(status) +
            "), which is not followed";
    } else {
      why = "the collector failed (" + std::to_string(status) + ")";
    }
    ++entry->attempts;
    if (entry->attempts >= kMaxAttempts) {
      // The text is put together before Drop runs. Drop may erase the entry that the pointer
      // refers to, so nothing may read it afterwards.
      Drop(now, name,
           why + ", " + std::to_string(entry->attempts) + " tries in all");
      // Ends the run even though this dump is dealt with: the next one would go to the same
      // collector that just failed.
      return false;
    }
    entry->not_before = now + kBackoffSeconds[entry->attempts - 1];
    Note(now, name,
         why + ": tried again after " + FormatUtcTime(entry->not_before));
    ++result_.failed;
    return false;
  }

  // Call it only once the file is gone. The name must not be a reference to an element of these
  // containers, since the first erase would destroy it before the others use it.
  void Forget(const std::string& name) {
    present_.erase(name);
    state_.dumps.erase(name);
    state_.sent.erase(name);
  }

  void Drop(int64_t now, const std::string& name, const std::string& why) {
    // If the file cannot be removed, its state stays and the next run meets the dump again; it is
    // counted as dropped either way.
    if (folder_.RemoveDump(name)) Forget(name);
    Note(now, name, "dropped: " + why);
    ++result_.dropped;
  }

  void Note(int64_t now, const std::string& name, const std::string& what) {
    std::string line = FormatUtcTime(now) + " " + name + " " + what;
    // Written at once, not at the end of the run, so the log shows each step as it happens. The
    // whole file is read and replaced every time, with the line limit of the sent log.
    folder_.WriteText(kUploadLogFile,
                      AppendBoundedLog(folder_.ReadText(kUploadLogFile), line,
                                       kSentLogLines));
    result_.log.push_back(line);
  }

  // These refer to the arguments of SendPendingCrashReports, so a Sender must not outlive that
  // call.
  CrashReportFolder& folder_;
  const CrashUploadSettings& settings_;
  const CrashUploadUser& user_;
  const HttpSendFunction& http_;
  const UnixClock& clock_;
  const std::string& random_text_;
  UploadState state_;
  // The dumps listed at the start of the run, less those removed since.
  std::set<std::string> present_;
  std::string guid_;
  CrashSendResult result_;
};

}  // namespace

bool ParseCrashUploadSettings(const std::string& text,
                              CrashUploadSettings* settings,
                              std::string* problem) {
  CrashUploadSettings parsed;
  // Hands back what was read before the bad line but with an empty address, so even a caller that
  // ignores the result sends nothing with these settings.
  auto fail = [&](const std::string& why) {
    *problem = why;
    *settings = parsed;
    settings->url.clear();
    return false;
  };
  for (const std::string& raw : Lines(text)) {
    std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    // Only the first equals sign splits the line, so an address ending in ?sentry_key=test-key
    // keeps its own.
    size_t equals = line.find('=');
    if (equals == std::string::npos) return fail("no '=' in: " + line);
    std::string key = Trim(line.substr(0, equals));
    std::string value = Trim(line.substr(equals + 1));
    if (key == "upload_url") {
      // An empty address is valid and turns sending off.
      if (!value.empty() && !IsAllowedUrl(value)) {
        return fail("upload_url is neither https nor the loopback address");
      }
      parsed.url = value;
    } else if (key == "product" || key == "version") {
      if (!IsSettingText(value)) {
        return fail(key + " is not 1 to 64 characters of [A-Za-z0-9._+-]");
      }
      (key == "product" ? parsed.product : parsed.version) = value;
    } else if (key == "gzip") {
      if (value != "0" && value != "1") return fail("gzip is neither 0 nor 1");
      parsed.gzip = value == "1";
    } else {
      // An unknown key rejects the whole file, so a misspelt setting does not pass unnoticed.
      return fail("unknown setting " + key);
    }
  }
  *settings = parsed;
  return true;
}

// Requires at least one character between prefix and suffix and allows only letters, digits,
// dashes and underscores there. Such a name cannot point outside the folder, fits as one word into
// the state and log lines, and needs no escaping in the upload's file name.
bool IsCrashDumpFileName(const std::string& name) {
  const size_t prefix = sizeof(kDumpPrefix) - 1;
  const size_t suffix = sizeof(kDumpSuffix) - 1;
  if (name.size() <= prefix + suffix || name.size() > 128) return false;
  if (name.compare(0, prefix, kDumpPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kDumpSuffix) != 0) {
    return false;
  }
  for (size_t i = prefix; i < name.size() - suffix; ++i) {
    char c = name[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

CrashSendResult SendPendingCrashReports(CrashReportFolder& folder,
                                        const CrashUploadSettings& settings,
                                        const CrashUploadUser& user,
                                        const HttpSendFunction& http,
                                        const UnixClock& clock,
                                        const std::string& random_text) {
  CrashSendResult result;
  // Checked before the lock is taken, so without an address or a clear yes the folder is not
  // touched at all.
  if (settings.url.empty() || user.consent != CrashReportConsent::kSend) {
    return result;
  }
  // The lock lives until this function returns and so covers the whole run, including the last
  // write of the state.
  std::unique_ptr<CrashFolderLock> lock = folder.TryLock();
  if (!lock) {
    result.busy = true;
    return result;
  }
  return Sender(folder, settings, user, http, clock, random_text).Run();
}

std::vector<CrashDumpFile> PendingCrashReports(
    CrashReportFolder& folder, const CrashUploadSettings& settings,
    CrashReportConsent consent) {
  // Unlike sending, this accepts a user who has not answered yet, so that there is something to
  // ask about.
  if (settings.url.empty() || consent == CrashReportConsent::kNever) return {};
  UploadState state = ParseState(folder.ReadText(kUploadStateFile));
  std::vector<CrashDumpFile> dumps = folder.ListDumps();
  dumps.erase(std::remove_if(dumps.begin(), dumps.end(),
                             [&](const CrashDumpFile& dump) {
                               // Already with the collector; only the file's removal is still due.
                               return state.sent.count(dump.name) != 0;
                             }),
              dumps.end());
  return dumps;
}

std::vector<SentCrashReport> ParseSentLog(const std::string& text) {
  std::vector<SentCrashReport> reports;
  for (const std::string& line : Lines(text)) {
    size_t first = line.find(' ');
    if (first == std::string::npos) continue;
    size_t second = line.find(' ', first + 1);
    if (second == std::string::npos) continue;
    // The id is the rest of the line and may hold spaces, as ReportIdFromAnswer allows them. Time
    // and dump name end at the first and the second space.
    SentCrashReport report{line.substr(0, first),
                           line.substr(first + 1, second - first - 1),
                           line.substr(second + 1)};
    // Two spaces in a row or a line that ends early would leave a field empty.
    if (report.time.empty() || report.dump.empty() || report.id.empty()) {
      continue;
    }
    reports.push_back(report);
  }
  return reports;
}

HttpRequest MakeCrashUploadRequest(const CrashUploadSettings& settings,
                                   const std::string& guid,
                                   const std::string& dump_name,
                                   const std::string& dump_bytes,
                                   const std::string& random_text) {
  // A boundary that the dump does not hold: random, and changed until it
  // is not found.
  std::string boundary;
  // The dump may hold any bytes, so the boundary is searched for in it. If ...-0 occurs there,
  // ...-1 is tried, and so on.
  for (int serial = 0;; ++serial) {
    boundary = "corvane-" + random_text + "-" + std::to_string(serial);
    if (dump_bytes.find(boundary) == std::string::npos &&
        guid.find(boundary) == std::string::npos) {
      break;
    }
  }
  std::string body;
  body.reserve(dump_bytes.size() + 1024);
  body += TextPart(boundary, "prod", settings.product);
  body += TextPart(boundary, "ver", settings.version);
  body += TextPart(boundary, "guid", guid);
  body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
          kDumpField + "\"; filename=\"" + dump_name +
          "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  body += dump_bytes;
  // The two dashes after the boundary end the whole form; the line break before it does not belong
  // to the dump.
  body += "\r\n--" + boundary + "--\r\n";

  HttpRequest request;
  request.method = "POST";
  request.url = settings.url;
  request.headers = {
      {"Content-Type", "multipart/form-data; boundary=" + boundary}};
  request.timeout = kUploadTimeout;
  request.max_response_bytes = kMaxAnswerBytes;
  std::string compressed;
  // Compresses the finished body with its delimiters, so Content-Type still describes the form
  // inside. If compression fails, the plain body goes out without the header.
  if (settings.gzip && Gzip(body, &compressed)) {
    request.headers.push_back({"Content-Encoding", "gzip"});
    request.body = std::move(compressed);
  } else {
    request.body = std::move(body);
  }
  return request;
}

std::string ReportIdFromAnswer(const std::string& body) {
  std::string id = Trim(body.substr(0, kMaxAnswerBytes));
  if (id.empty() || id.size() > kMaxReportIdBytes) return "-";
  for (char c : id) {
    // Refuses line breaks, which would split the line in sent.log. Bytes above 0x7f are refused
    // whether char is signed, and they are negative, or unsigned.
    if (c < 0x20 || c > 0x7e) return "-";
  }
  return id;
}

int64_t RetryAfterSeconds(const std::string& value, int64_t now) {
  std::string text = Trim(value);
  int64_t seconds = kDefaultRetryAfterSeconds;
  // Twelve digits fit into 64 bits, so stoll cannot overflow. A longer number is then tried as a
  // date, fails, and leaves the default.
  if (!text.empty() && text.size() <= 12 &&
      std::all_of(text.begin(), text.end(),
                  [](char c) { return c >= '0' && c <= '9'; })) {
    seconds = std::stoll(text);
  } else {
    int64_t when = 0;
    // A date is turned into a wait from now; one that has already passed gives 0.
    if (ParseHttpDate(text, &when)) seconds = std::max<int64_t>(0, when - now);
  }
  // The limit holds for both forms, so no answer can stop sending for longer than that.
  return std::min(seconds, kMaxRetryAfterSeconds);
}

std::string AppendBoundedLog(const std::string& text, const std::string& line,
                             size_t max_lines) {
  std::vector<std::string> lines = Lines(text);
  lines.erase(std::remove(lines.begin(), lines.end(), std::string()),
              lines.end());
  lines.push_back(line);
  // The oldest lines go first: with a limit of 3, three old lines and a new one make first 1, and
  // the oldest is left out. The new line must hold no line break, or it would count as several.
  size_t first = lines.size() > max_lines ? lines.size() - max_lines : 0;
  std::string out;
  for (size_t i = first; i < lines.size(); ++i) out += lines[i] + "\n";
  return out;
}

std::string FormatUtcTime(int64_t unix_seconds) {
  int64_t days =
      unix_seconds >= 0 ? unix_seconds / 86400 : (unix_seconds - 86399) / 86400;
  // Days were rounded down, so this lies between 0 and 86399 even before 1970: -1 is day -1,
  // second 86399, or 1969-12-31T23:59:59Z.
  int64_t seconds_of_day = unix_seconds - days * 86400;
  // Civil date from days since 1970 (the inverse of DaysFromCivil).
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned day_of_era = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days gone by, so that dividing by 365 gives the year: one per 1460 days,
  // but none per 36524, and a last correction for the era's final day.
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 +
                                day_of_era / 36524 - day_of_era / 146096) /
                               365;
  int64_t year = static_cast<int64_t>(year_of_era) + era * 400;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Month from March as 0. Day 9075 gives era 4, year 394 and day 250, hence month 8, day 6:
  // 1994-11-06.
  const unsigned mp = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted with the year before, so they move to the next one here.
  year += month <= 2;
  char text[64];
  std::snprintf(text, sizeof(text), "%04lld-%02u-%02uT%02d:%02d:%02dZ",
                static_cast<long long>(year), month, day,
                static_cast<int>(seconds_of_day / 3600),
                static_cast<int>(seconds_of_day / 60 % 60),
                static_cast<int>(seconds_of_day % 60));
  return text;
}

std::string FormatInstallationGuid(const uint8_t (&random)[16]) {
  uint8_t bytes[16];
  std::copy(std::begin(random), std::end(random), bytes);
  // Sets the upper half of the byte to 4 and keeps the lower: 0xff becomes 0x4f.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);  // Version 4.
  // Sets the top two bits to 10, so this digit is 8, 9, a or b. With both changes 122 of the 128
  // bits stay random.
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122.
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0f];
  }
  return text;
}
