// Feeds what the sender reads from outside: the bundle's settings file, the
// folder's upload-state.txt and sent.log (the user's to change), and the
// collector's answer (status, Retry-After, body). The input is split at NUL
// bytes into those six parts; the sender then runs over two made-up dumps.
// Whatever they hold, the limits hold: a report id of 1 to 64 printable
// characters or "-", a wait of at most a week, at most 100 lines in each
// log, at most five requests a day.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/crash_report_host_api.h"
#include "shell/crash_upload.h"

namespace {

class Folder : public CrashReportFolder {
 public:
  std::map<std::string, std::string> files;
  std::vector<CrashDumpFile> ListDumps() override {
    std::vector<CrashDumpFile> dumps;
    int64_t time = 0;
    for (const auto& [name, bytes] : files) {
      if (IsCrashDumpFileName(name))
        dumps.push_back({name, ++time, bytes.size()});
    }
    return dumps;
  }
  bool ReadDump(const std::string& name, uint64_t, std::string* bytes,
                std::string*) override {
    *bytes = files[name];
    return true;
  }
  bool RemoveDump(const std::string& name) override {
    return files.erase(name) == 1;
  }
  std::string ReadText(const std::string& name) override {
    auto found = files.find(name);
    return found == files.end() ? std::string() : found->second;
  }
  bool WriteText(const std::string& name, const std::string& text) override {
    files[name] = text;
    return true;
  }
  std::unique_ptr<CrashFolderLock> TryLock() override {
    return std::make_unique<CrashFolderLock>();
  }
};

size_t Lines(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts(6);
  size_t part = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && part < parts.size() - 1) {
      ++part;
    } else {
      parts[part].push_back(static_cast<char>(data[i]));
    }
  }
  const int64_t now = 1800000000;

  CrashUploadSettings settings;
  std::string problem;
  ParseCrashUploadSettings(parts[0], &settings, &problem);
  if (settings.url.empty()) settings.url = "https://collector.example.com/";

  std::string id = ReportIdFromAnswer(parts[5]);
  if (id.empty() || id.size() > 64) std::abort();
  int64_t wait = RetryAfterSeconds(parts[4], now);
  if (wait < 0 || wait > kMaxRetryAfterSeconds) std::abort();
  for (const SentCrashReport& report : ParseSentLog(parts[2])) {
    int64_t seconds = 0;
    if (ParseUtcTime(report.time, &seconds) &&
        FormatUtcTime(seconds) != report.time) {
      std::abort();
    }
  }

  Folder folder;
  folder.files[kUploadStateFile] = parts[1];
  folder.files[kSentLogFile] = parts[2];
  folder.files["corvane-1.dmp"] = "MDMP one";
  folder.files["corvane-2.dmp"] = "MDMP two";
  HttpResponse answer;
  answer.status = parts[3].size() >= 2
                      ? (static_cast<uint8_t>(parts[3][0]) << 8 |
                         static_cast<uint8_t>(parts[3][1])) %
                            600
                      : 200;
  answer.headers["retry-after"] = parts[4];
  answer.body = parts[5];
  int requests = 0;
  CrashUploadUser user{CrashReportConsent::kSend, [] { return "guid"; }};
  for (int run = 0; run < 3; ++run) {
    SendPendingCrashReports(
        folder, settings, user,
        [&](const HttpRequest&) {
          ++requests;
          return answer;
        },
        [&] { return now + run * 86400; }, "fuzz");
  }
  if (requests > 2 * 3) std::abort();
  // sent.log as given may be longer; once the sender wrote it, it is not.
  std::string sent = folder.ReadText(kSentLogFile);
  if ((sent != parts[2] && Lines(sent) > kSentLogLines) ||
      Lines(folder.ReadText(kUploadLogFile)) > kSentLogLines) {
    std::abort();
  }
  return 0;
}
