// The whole program under faults: corvane.exe started from its bundle while
// something around it goes wrong, as on a user's machine: damaged or hostile
// heartbeat files, a heartbeat folder that cannot be used, instances started
// together, a process ended mid-run, a bundle that lacks a file, wrong
// configuration files, messages and quits from other processes, a DLL
// planted where a bare-name load might look, and hand-overs to the running
// copy that break its rules. Every run gets fresh folders.
//
// Each case prints one line "fault | <case> | <what the program did> |
// <what was kept>", the source of the table "Faults" in
// docs/reliability.md. Runs that do not share a file run side by side.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/corvane_run_for_test.h"
#include "e2e/launch_for_test.h"
#include "e2e/request_script_for_test.h"
#include "firebase_app/heartbeat/heartbeat_generated.h"
#include "flatbuffers/flatbuffers.h"
#include "gtest/gtest.h"
#include "standins/app/heartbeat_location.h"
#include "standins/app/hex_text.h"
#include "standins/app/host_api_messages.h"

namespace corvane_e2e {
namespace {

namespace fbs = firebase::heartbeat::fbs;
using corvane_app::FirebaseOptions;

// The user agent of a run whose bridge is registered and which created an
// app: the library entries in name order.
constexpr char kUserAgent[] =
    "fire-cpp/13.11.0 fire-cpp-arch/x86_64 "
    "fire-cpp-buildsrc/github_action_built fire-cpp-os/windows "
    "fire-cpp-stl/MD flutter-fire-core/4.14.0";

// Heartbeat files refused unread from this size on.
constexpr size_t kOverLimitSize = 512001;

// The start of a temporary file that the program writes beside `file`
// before it replaces `file` with it.
std::string TemporaryPrefix(const fs::path& file) {
  return file.filename().u8string() + ".tmp-";
}

// --- Heartbeat files -------------------------------------------------------

// The content of a heartbeat file in file order.
struct Record {
  std::string last_logged_date;
  std::vector<std::pair<std::string, std::vector<std::string>>> agents;

  bool operator==(const Record& other) const {
    return last_logged_date == other.last_logged_date && agents == other.agents;
  }
};

// Readable text of a record; our user agent reads "<our agent>".
std::string Describe(const Record& record) {
  std::string text = "last " + record.last_logged_date;
  for (const auto& [agent, dates] : record.agents) {
    text += "; " + (agent == kUserAgent ? "<our agent>" : agent) + ":";
    for (const std::string& date : dates) text += " " + date;
  }
  return text;
}

void PrintTo(const Record& record, std::ostream* out) {
  *out << Describe(record);
}

// Short text of a record: its last date and how many agents and dates.
std::string Summary(const Record& record) {
  size_t dates = 0;
  for (const auto& agent : record.agents) dates += agent.second.size();
  return "last " + record.last_logged_date + ", " +
         std::to_string(record.agents.size()) + " agents, " +
         std::to_string(dates) + " dates";
}

// The record today's heartbeat makes of `before` (whose agents are not ours).
Record WithToday(Record before, const std::string& today) {
  before.last_logged_date = today;
  for (auto& [agent, dates] : before.agents) {
    if (agent == kUserAgent) {
      dates.push_back(today);
      return before;
    }
  }
  before.agents.push_back({kUserAgent, {today}});
  std::sort(before.agents.begin(), before.agents.end());
  return before;
}

std::string BufferBytes(const flatbuffers::FlatBufferBuilder& builder) {
  return std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()),
                     builder.GetSize());
}

// A sound heartbeat file holding `record`.
std::string BuildFile(const Record& record) {
  flatbuffers::FlatBufferBuilder builder;
  std::vector<flatbuffers::Offset<fbs::UserAgentDates>> agents;
  for (const auto& [agent, dates] : record.agents) {
    agents.push_back(
        fbs::CreateUserAgentDates(builder, builder.CreateString(agent),
                                  builder.CreateVectorOfStrings(dates)));
  }
  auto last = builder.CreateString(record.last_logged_date);
  auto heartbeats = builder.CreateVector(agents);
  builder.Finish(fbs::CreateHeartbeatFile(builder, last, heartbeats));
  return BufferBytes(builder);
}

// A hostile file that passes the verifier: `count` references to one agent
// whose dates are `count` references to one date, `count`^2 dates in all.
std::string SharedReferenceFile(size_t count) {
  flatbuffers::FlatBufferBuilder builder;
  auto date = builder.CreateString("2000-01-01");
  std::vector<flatbuffers::Offset<flatbuffers::String>> dates(count, date);
  auto agent = fbs::CreateUserAgentDates(
      builder, builder.CreateString("test-agent-shared"),
      builder.CreateVector(dates));
  std::vector<flatbuffers::Offset<fbs::UserAgentDates>> agents(count, agent);
  auto heartbeats = builder.CreateVector(agents);
  builder.Finish(fbs::CreateHeartbeatFile(builder, date, heartbeats));
  return BufferBytes(builder);
}

// Reads a heartbeat file with FlatBuffers' own verifier and accessors
// (independent of the program's reader). False when it is not sound: not a
// valid buffer, or more than a file of its size written by us can hold.
bool ReadRecord(const std::string& bytes, Record* record) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  flatbuffers::Verifier verifier(data, bytes.size());
  if (bytes.empty() || !fbs::VerifyHeartbeatFileBuffer(verifier)) return false;
  const fbs::HeartbeatFile* file = fbs::GetHeartbeatFile(data);
  *record = Record();
  if (file->last_logged_date()) {
    record->last_logged_date = file->last_logged_date()->str();
  }
  if (file->heartbeats() == nullptr) return true;
  size_t dates_seen = 0;
  for (const fbs::UserAgentDates* agent : *file->heartbeats()) {
    std::vector<std::string> dates;
    if (agent->dates()) {
      for (const flatbuffers::String* date : *agent->dates()) {
        if (++dates_seen > bytes.size()) return false;
        dates.push_back(date->str());
      }
    }
    record->agents.push_back(
        {agent->agent() ? agent->agent()->str() : std::string(), dates});
  }
  return true;
}

// The names of the program's temporary files beside `file`.
std::vector<std::string> TemporaryFiles(const fs::path& file) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(file.parent_path(), error)) {
    std::string name = entry.path().filename().u8string();
    if (name.rfind(TemporaryPrefix(file), 0) == 0) names.push_back(name);
  }
  return names;
}

// The file's size without opening it; -1 when it cannot be had.
long long FileSize(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.wstring().c_str(), GetFileExInfoStandard,
                              &data)) {
    return -1;
  }
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// --- Runs ------------------------------------------------------------------

// The program's log lines (level prefix first) in a run's standard output.
std::vector<std::string> LogLines(const std::vector<std::string>& out) {
  std::vector<std::string> lines;
  for (const std::string& line : out) {
    for (const char* prefix : {"ERROR: ", "WARNING: ", "ASSERT: "}) {
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += (text.empty() ? "" : " / ") + line;
  }
  return text.empty() ? "nothing" : text;
}

size_t Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

void PrintFault(const std::string& what, const std::string& did,
                const std::string& kept) {
  std::printf("fault | %s | %s | %s\n", what.c_str(), did.c_str(),
              kept.c_str());
  std::fflush(stdout);
}

std::string ExitAndTime(const CorvaneRun& run) {
  return "exit " + std::to_string(run.exit_code()) + " after " +
         std::to_string(run.run_milliseconds()) + " ms";
}

// A place of its own for run `name` in `folder`.
RunPlace NewPlace(const RunFolder& folder, const std::string& name) {
  fs::path root = folder.root() / fs::u8path(name);
  fs::create_directories(root / "work");
  return RunPlace{root / "work", root / "stdout.txt", root / "stderr.txt"};
}

ScriptRequest InitializeApp(const std::string& name,
                            const FirebaseOptions& options) {
  return Bytes(corvane_app::kInitializeAppChannel,
               corvane_app::EncodeMessage(
                   corvane_app::InitializeAppRequest(name, options)));
}

// A script-mode run in `place` of the requests, with the files it needs
// beside its output.
class ScriptRun {
 public:
  ScriptRun(const RunPlace& place, const std::vector<ScriptRequest>& requests)
      : replies_(place.out.parent_path() / "replies.txt") {
    fs::path script = place.out.parent_path() / "requests.txt";
    EXPECT_TRUE(WriteFileBytes(script, ScriptText(requests)));
    run_ = std::make_unique<CorvaneRun>(
        BundleDirectory(), place,
        std::vector<std::string>{"--script=" + script.u8string(),
                                 "--script-output=" + replies_.u8string(),
                                 "--reply-timeout=10000"});
  }

  CorvaneRun& run() { return *run_; }

  // The replies, parsed; false when one does not parse.
  bool Replies(std::vector<corvane_app::HostReply>* replies,
               std::string* error) const {
    for (const std::string& line : SplitLines(ReadFileBytes(replies_))) {
      std::vector<uint8_t> bytes;
      corvane_app::HostReply reply;
      if (!corvane_app::ParseHex(line, &bytes) ||
          !corvane_app::ParseHostReply(bytes.data(), bytes.size(), &reply,
                                       error)) {
        *error += " in " + line;
        return false;
      }
      replies->push_back(reply);
    }
    return true;
  }

 private:
  fs::path replies_;
  std::unique_ptr<CorvaneRun> run_;
};

// The description in a success reply; an empty name when there is none.
corvane_app::AppDescription DescribedApp(const corvane_app::HostReply& reply) {
  corvane_app::AppDescription app;
  std::string error;
  if (!reply.ok ||
      !corvane_app::ParseAppDescription(reply.result, &app, &error)) {
    app.name.clear();
  }
  return app;
}

// --- 1. Damaged and hostile heartbeat files --------------------------------

TEST(CorvaneFaultsE2eTest, DamagedHeartbeatFilesAreReplacedByASoundOne) {
  RunFolder folder("damaged");
  ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
  fs::create_directories(folder.heartbeat_folder());

  Record old_records;
  old_records.last_logged_date = "2000-01-30";
  for (const char* agent : {"test-agent-1", "test-agent-2", "test-agent-3"}) {
    std::vector<std::string> dates;
    for (int day = 1; day <= 30; ++day) {
      char date[16];
      std::snprintf(date, sizeof(date), "2000-01-%02d", day);
      dates.push_back(date);
    }
    old_records.agents.push_back({agent, dates});
  }
  const std::string sound = BuildFile(old_records);
  std::string random_bytes(4096, '\0');
  std::mt19937 random(20240613);
  for (char& byte : random_bytes) byte = static_cast<char>(random());
  std::string over_limit = sound;
  over_limit.resize(kOverLimitSize, '\0');

  struct Case {
    const char* what;
    const char* app;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"4096 random bytes", "damaged-random", random_bytes},
      {"0 bytes", "damaged-empty", std::string()},
      {"a sound file of 3 agents x 30 dates cut in the middle", "damaged-cut",
       sound.substr(0, sound.size() / 2)},
      {"a sound file padded to 512 001 bytes", "damaged-over-limit",
       over_limit},
      {"shared references, 64 KB: 8000 x 8000 dates", "hostile-64k",
       SharedReferenceFile(8000)},
      {"shared references, 480 KB: 60000 x 60000 dates", "hostile-480k",
       SharedReferenceFile(60000)},
  };

  // All at once, each its own app and so its own file.
  std::vector<std::unique_ptr<CorvaneRun>> runs;
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFileBytes(
        folder.heartbeat_folder() / corvane_app::HeartbeatFileName(c.app),
        c.bytes));
  }
  for (const Case& c : cases) {
    runs.push_back(std::make_unique<CorvaneRun>(
        BundleDirectory(), NewPlace(folder, c.app),
        std::vector<std::string>{std::string("--app-name=") + c.app,
                                 "--close-after=5000"}));
    ASSERT_TRUE(runs.back()->started())
        << "start failed, error " << runs.back()->start_error();
  }
  const std::string today = TodayUtc();
  const Record expected = WithToday(Record(), today);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    CorvaneRun& run = *runs[i];
    ASSERT_TRUE(run.WaitForExit());
    std::vector<std::string> out = run.OutLines();
    EXPECT_EQ(run.exit_code(), 0u) << run.err();
    EXPECT_GE(run.run_milliseconds(), 5000u);
    // It kept working: the summary was complete and painted.
    EXPECT_TRUE(Count(out, "summary shown") == 1) << run.out();
    fs::path file = folder.heartbeat_folder() /
                    corvane_app::HeartbeatFileName(cases[i].app);
    std::string bytes = ReadFileBytes(file);
    Record record;
    EXPECT_TRUE(ReadRecord(bytes, &record)) << bytes.size() << " bytes";
    EXPECT_EQ(record, expected);
    EXPECT_EQ(TemporaryFiles(file), std::vector<std::string>());
    PrintFault("heartbeat file: " + std::string(cases[i].what),
               ExitAndTime(run) + "; logged: " + Joined(LogLines(out)),
               std::to_string(bytes.size()) + " bytes: " + Summary(record));
  }
}

// --- 2. A heartbeat folder that cannot be used -----------------------------

// e2fsprogs' tool, on the Linux side.
constexpr char kChattr[] = "/usr/bin/chattr";

// Makes a folder read-only for everyone, root included, and undoes that when
// it goes. Wine maps a read-only attribute of a folder to Unix permissions,
// which do not stop root; the immutable flag of the Linux file system does.
class ImmutableFolder {
 public:
  explicit ImmutableFolder(const fs::path& folder)
      : unix_path_(UnixPathForTest(folder)) {
    status_ = RunUnixProgram(kChattr, {"+i", unix_path_}, &output_);
  }
  ~ImmutableFolder() {
    std::string ignored;
    if (status_ == 0) RunUnixProgram(kChattr, {"-i", unix_path_}, &ignored);
  }

  bool made() const { return status_ == 0; }
  const std::string& output() const { return output_; }

 private:
  std::string unix_path_;
  int status_ = -1;
  std::string output_;
};

TEST(CorvaneFaultsE2eTest, UnusableHeartbeatFolderIsReportedOncePerApp) {
  const std::vector<std::string> kApps = {"folder-a", "folder-b"};
  std::vector<ScriptRequest> requests;
  for (const std::string& app : kApps) {
    requests.push_back(InitializeApp(app, Options(app)));
  }
  requests.push_back(Absent(corvane_app::kInitializeCoreChannel));

  enum class Fault { kPathIsAFile, kReadOnly, kNoLocalFolder };
  struct Case {
    const char* what;
    Fault fault;
  };
  const Case kCases[] = {
      {"the heartbeat folder's path is a file", Fault::kPathIsAFile},
      {"the heartbeat folder is read-only (immutable), holding folder-a's "
       "file",
       Fault::kReadOnly},
      {"the local application data folder does not exist",
       Fault::kNoLocalFolder},
  };
  // Without a folder an app's storage has no file: it says so when it opens
  // and at its heartbeat (one per app and process start).
  const std::vector<std::string> kNoFile = {
      "ERROR: Unable to open ''.", "ERROR: Unable to open '' for reading."};
  // Each case needs its own local application data folder, which is the
  // prefix's: one after the other.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    RunFolder folder(std::string("unusable-") +
                     std::to_string(static_cast<int>(c.fault)));
    ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
    const std::string heartbeat_folder =
        folder.local().u8string() + "/" + corvane_app::kHeartbeatFolderName;
    auto file_of = [&](const std::string& app) {
      return heartbeat_folder + "/" + corvane_app::HeartbeatFileName(app);
    };
    // What the folder's trouble must produce: the reason once per app.
    std::vector<std::string> expected;
    std::unique_ptr<ImmutableFolder> immutable;
    std::string kept_path;
    std::string kept_bytes;
    switch (c.fault) {
      case Fault::kPathIsAFile:
        kept_path = folder.heartbeat_folder().u8string();
        kept_bytes = "a file where the heartbeat folder belongs";
        ASSERT_TRUE(WriteFileBytes(folder.heartbeat_folder(), kept_bytes));
        for (size_t i = 0; i < kApps.size(); ++i) {
          expected.push_back("ERROR: Could not create directory " +
                             heartbeat_folder +
                             ": non-directory already exists");
          expected.insert(expected.end(), kNoFile.begin(), kNoFile.end());
        }
        break;
      case Fault::kReadOnly: {
        fs::create_directories(folder.heartbeat_folder());
        Record old_record;
        old_record.last_logged_date = "2000-01-01";
        old_record.agents.push_back({kUserAgent, {"2000-01-01"}});
        kept_path = file_of(kApps[0]);
        kept_bytes = BuildFile(old_record);
        ASSERT_TRUE(WriteFileBytes(fs::u8path(kept_path), kept_bytes));
        immutable =
            std::make_unique<ImmutableFolder>(folder.heartbeat_folder());
        ASSERT_TRUE(immutable->made())
            << "chattr +i failed: " << immutable->output();
        // The test's own probe: the folder refuses a new file.
        HANDLE probe = ::CreateFileW(
            (folder.heartbeat_folder() / "probe").wstring().c_str(),
            GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        DWORD probe_error = ::GetLastError();
        if (probe != INVALID_HANDLE_VALUE) ::CloseHandle(probe);
        ASSERT_EQ(probe, INVALID_HANDLE_VALUE)
            << "the immutable folder took a new file";
        EXPECT_EQ(probe_error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
        // folder-a's file is read but cannot be replaced; folder-b's cannot
        // be created.
        expected = {
            "ERROR: Unable to open '" + file_of(kApps[0]) + "' for writing.",
            "ERROR: Unable to open '" + file_of(kApps[1]) + "'.",
            "ERROR: Unable to open '" + file_of(kApps[1]) + "' for reading.",
        };
        break;
      }
      case Fault::kNoLocalFolder:
        fs::remove_all(folder.local());
        for (size_t i = 0; i < kApps.size(); ++i) {
          expected.push_back(
              "ERROR: Failed to find the local application data directory "
              "(error code: -2147024893)");
          expected.insert(expected.end(), kNoFile.begin(), kNoFile.end());
        }
        break;
    }
    ScriptRun script(NewPlace(folder, "run"), requests);
    CorvaneRun& run = script.run();
    ASSERT_TRUE(run.started()) << "start failed, error " << run.start_error();
    ASSERT_TRUE(run.WaitForExit());
    immutable.reset();
    EXPECT_EQ(run.exit_code(), 0u) << run.err();
    std::vector<corvane_app::HostReply> replies;
    std::string error;
    ASSERT_TRUE(script.Replies(&replies, &error)) << error;
    // The apps work without their heartbeats.
    ASSERT_EQ(replies.size(), requests.size());
    for (size_t i = 0; i < kApps.size(); ++i) {
      EXPECT_EQ(DescribedApp(replies[i]).name, kApps[i]);
    }
    EXPECT_TRUE(replies.back().ok);
    std::vector<std::string> errors;
    for (const std::string& line : LogLines(run.OutLines())) {
      if (line.rfind("ERROR: ", 0) == 0) errors.push_back(line);
    }
    std::vector<std::string> sorted_errors = errors;
    std::sort(sorted_errors.begin(), sorted_errors.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_errors, expected) << run.out();
    std::string kept = "nothing";
    if (!kept_path.empty()) {
      EXPECT_EQ(ReadFileBytes(fs::u8path(kept_path)), kept_bytes);
      kept = fs::u8path(kept_path).filename().u8string() + " unchanged (" +
             std::to_string(kept_bytes.size()) + " bytes)";
    }
    PrintFault("heartbeat folder: " + std::string(c.what),
               ExitAndTime(run) + "; logged: " + Joined(errors), kept);
  }
}

// --- 3. Instances started together ------------------------------------------

TEST(CorvaneFaultsE2eTest, InstancesStartedTogetherLeaveOneSoundFile) {
  constexpr int kRounds = 5;
  constexpr int kInstances = 4;
  const std::string kApp = "together";
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RunFolder folder("together-" + std::to_string(round));
    ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
    std::vector<std::unique_ptr<CorvaneRun>> runs;
    for (int i = 0; i < kInstances; ++i) {
      runs.push_back(std::make_unique<CorvaneRun>(
          BundleDirectory(), NewPlace(folder, "run-" + std::to_string(i)),
          std::vector<std::string>{"--app-name=" + kApp,
                                   "--close-after-first-frame"}));
      ASSERT_TRUE(runs.back()->started())
          << "start failed, error " << runs.back()->start_error();
    }
    std::string did;
    for (auto& run : runs) {
      ASSERT_TRUE(run->WaitForExit());
      EXPECT_EQ(run->exit_code(), 0u) << run->err();
      did += (did.empty() ? "" : ", ") + ExitAndTime(*run);
      EXPECT_EQ(LogLines(run->OutLines()), std::vector<std::string>());
    }
    fs::path file =
        folder.heartbeat_folder() / corvane_app::HeartbeatFileName(kApp);
    Record record;
    EXPECT_TRUE(ReadRecord(ReadFileBytes(file), &record));
    EXPECT_EQ(record, WithToday(Record(), TodayUtc()));
    std::vector<std::string> temporary = TemporaryFiles(file);
    EXPECT_EQ(temporary, std::vector<std::string>());
    PrintFault("4 instances of one app started together, round " +
                   std::to_string(round),
               did,
               Describe(record) + "; " + std::to_string(temporary.size()) +
                   " temporary files");
  }
}

// --- 4. Ended mid-run ------------------------------------------------------

TEST(CorvaneFaultsE2eTest, EndedMidRunLeavesTheOldFileOrTheNewOne) {
  constexpr int kMoments = 20;
  const std::string kApp = "ended";
  RunFolder folder("ended");
  ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
  fs::create_directories(folder.heartbeat_folder());
  const fs::path file =
      folder.heartbeat_folder() / corvane_app::HeartbeatFileName(kApp);
  Record old_record;
  old_record.last_logged_date = "2000-01-02";
  old_record.agents.push_back({kUserAgent, {"2000-01-01", "2000-01-02"}});
  const std::string old_bytes = BuildFile(old_record);
  const std::string today = TodayUtc();
  const Record new_record = WithToday(old_record, today);
  const std::vector<std::string> kArguments = {"--app-name=" + kApp};

  // How long this machine takes from the start to the new file, and how
  // long taskkill takes to end a process.
  ASSERT_TRUE(WriteFileBytes(file, old_bytes));
  ULONGLONG write_ms = 0;
  ULONGLONG taskkill_ms = 0;
  {
    CorvaneRun run(BundleDirectory(), NewPlace(folder, "measure"), kArguments);
    ASSERT_TRUE(run.started()) << "start failed, error " << run.start_error();
    // Watched by its size (the new file is larger): a reader that holds the
    // file open would make the program's replacement fail.
    ULONGLONG start = ::GetTickCount64();
    while (FileSize(file) == static_cast<long long>(old_bytes.size()) &&
           run.running() && ::GetTickCount64() - start < kGiveUpMilliseconds) {
      ::Sleep(2);
    }
    write_ms = ::GetTickCount64() - start;
    ASSERT_NE(ReadFileBytes(file), old_bytes) << run.out() << run.err();
    std::string output;
    ULONGLONG kill_start = ::GetTickCount64();
    ASSERT_EQ(ForceEndWithTaskkill(run.process_id(), &output), 0) << output;
    ASSERT_TRUE(run.WaitForExit());
    taskkill_ms = ::GetTickCount64() - kill_start;
  }
  std::printf("ended mid-run: new file after %llu ms, taskkill takes %llu ms\n",
              static_cast<unsigned long long>(write_ms),
              static_cast<unsigned long long>(taskkill_ms));

  // Moments spread evenly from the start to twice the time the write
  // took. taskkill is started as long before each moment as it takes
  // to act; for moments earlier than that, it is started first and the
  // program (created suspended) is let run that much later.
  int old_kept = 0;
  int new_written = 0;
  std::string moments;
  std::string killed_exit_codes;
  for (int i = 0; i < kMoments; ++i) {
    SCOPED_TRACE("moment " + std::to_string(i));
    ASSERT_TRUE(WriteFileBytes(file, old_bytes));
    const ULONGLONG target = write_ms * 2 * i / (kMoments - 1);
    const bool early = target < taskkill_ms;
    CorvaneRun run(BundleDirectory(),
                   NewPlace(folder, "moment-" + std::to_string(i)), kArguments,
                   /*report=*/false, /*suspended=*/true);
    ASSERT_TRUE(run.started()) << "start failed, error " << run.start_error();
    int taskkill = -1;
    std::string output;
    DWORD error = 0;
    // The sleeps set the moment of the fault; they wait for nothing.
    if (early) {
      std::thread killer(
          [&] { taskkill = ForceEndWithTaskkill(run.process_id(), &output); });
      ::Sleep(static_cast<DWORD>(taskkill_ms - target));
      EXPECT_TRUE(run.Resume(&error)) << "error " << error;
      killer.join();
    } else {
      ASSERT_TRUE(run.Resume(&error)) << "error " << error;
      ::Sleep(static_cast<DWORD>(target - taskkill_ms));
      taskkill = ForceEndWithTaskkill(run.process_id(), &output);
    }
    ASSERT_TRUE(run.WaitForExit());
    EXPECT_EQ(taskkill, 0) << output;
    std::string bytes = ReadFileBytes(file);
    Record record;
    bool sound = ReadRecord(bytes, &record);
    if (bytes == old_bytes) {
      ++old_kept;
    } else {
      EXPECT_TRUE(sound) << bytes.size() << " bytes";
      EXPECT_EQ(record, new_record);
      ++new_written;
    }
    moments += (moments.empty() ? "" : " ") +
               std::to_string(run.run_milliseconds()) +
               (bytes == old_bytes ? "o" : "n");
    std::string exit_code = std::to_string(run.exit_code());
    if (killed_exit_codes.find(exit_code) == std::string::npos) {
      killed_exit_codes += (killed_exit_codes.empty() ? "" : ", ") + exit_code;
    }
  }
  std::printf("ended mid-run at (ms, o: old file, n: new file): %s\n",
              moments.c_str());

  // A temporary file as a process ended mid-write leaves it, beside those
  // the runs above left; all of them older than a minute.
  fs::path stray = file;
  stray += ".tmp-99999-1";
  ASSERT_TRUE(WriteFileBytes(stray, old_bytes.substr(0, old_bytes.size() / 2)));
  std::vector<std::string> temporary = TemporaryFiles(file);
  for (const std::string& name : temporary) {
    DWORD error = 0;
    EXPECT_TRUE(
        SetTimesBack(folder.heartbeat_folder() / fs::u8path(name), 120, &error))
        << name << ", error " << error;
  }

  // The next start works and clears them.
  CorvaneRun next(BundleDirectory(), NewPlace(folder, "next"),
                  {"--app-name=" + kApp, "--close-after=4000"});
  ASSERT_TRUE(next.started()) << "start failed, error " << next.start_error();
  ASSERT_TRUE(next.WaitForExit());
  EXPECT_EQ(next.exit_code(), 0u) << next.err();
  Record record;
  EXPECT_TRUE(ReadRecord(ReadFileBytes(file), &record));
  EXPECT_EQ(record, new_record);
  EXPECT_EQ(TemporaryFiles(file), std::vector<std::string>());
  PrintFault(
      "taskkill /F at " + std::to_string(kMoments) +
          " moments from the start to twice the time to the new file (" +
          std::to_string(write_ms) + " ms)",
      "ended at " + moments + " ms, exit code " + killed_exit_codes +
          "; next start " + ExitAndTime(next) +
          ", logged: " + Joined(LogLines(next.OutLines())),
      std::to_string(old_kept) + " x old file, " + std::to_string(new_written) +
          " x new file, never a mixture; " + std::to_string(temporary.size()) +
          " temporary files (" + std::to_string(temporary.size() - 1) +
          " from the runs) removed by the next start");
}

// --- 5. A bundle that lacks a file ------------------------------------------

TEST(CorvaneFaultsE2eTest, BundleLackingAFileFailsToStartWithoutAWindow) {
  constexpr DWORD kDllNotFound = 0xC0000135;
  struct Case {
    const char* what;
    const char* removed;  // Relative to the bundle.
    DWORD exit_code;
    // A line of standard error; none when the program cannot give one.
    const char* message;
  };
  // A DLL that the program imports stops it in the loader, before any of
  // its code runs: STATUS_DLL_NOT_FOUND, as on Windows (which also shows a
  // dialog naming the DLL; Wine prints nothing). The Unix side sees its low
  // byte, 53.
  const Case kCases[] = {
      {"a plugin DLL", "geolocator_windows_plugin.dll", kDllNotFound, nullptr},
      {"the engine DLL", "flutter_windows.dll", kDllNotFound, nullptr},
      {"data/app.so", "data/app.so", 1,
       "flutter_windows: AOT library not found: "},
      {"data/icudtl.dat", "data/icudtl.dat", 1,
       "flutter_windows: ICU data file not found: "},
      {"data/flutter_assets/", "data/flutter_assets", 1,
       "flutter_windows: asset directory not found: "},
  };
  RunFolder folder("lacking");
  std::vector<std::unique_ptr<CorvaneRun>> runs;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    fs::path bundle = folder.root() / ("bundle-" + std::to_string(i));
    fs::copy(BundleDirectory(), bundle, fs::copy_options::recursive);
    std::error_code error;
    ASSERT_GT(fs::remove_all(bundle / fs::u8path(kCases[i].removed), error), 0u)
        << kCases[i].removed << ": " << error.message();
    runs.push_back(std::make_unique<CorvaneRun>(
        bundle, NewPlace(folder, "run-" + std::to_string(i)),
        std::vector<std::string>{}));
    ASSERT_TRUE(runs.back()->started())
        << "start failed, error " << runs.back()->start_error();
  }
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.what);
    CorvaneRun& run = *runs[i];
    // Watched until it ends: it never shows a window. (Other test programs
    // may show windows titled "corvane" meanwhile.)
    EXPECT_EQ(run.WaitForVisibleWindow(), nullptr);
    ASSERT_TRUE(run.WaitForExit());
    EXPECT_LT(run.run_milliseconds(), 30000u);
    EXPECT_EQ(run.exit_code(), c.exit_code);
    EXPECT_EQ(run.out(), "");
    std::vector<std::string> err = run.ErrLines();
    if (c.message == nullptr) {
      EXPECT_EQ(run.err(), "");
    } else {
      // The engine's reason first, the shell's line last.
      ASSERT_GE(err.size(), 2u) << run.err();
      EXPECT_EQ(err.front().rfind(c.message, 0), 0u) << err.front();
      EXPECT_EQ(err.back(), "Failed to create view controller.");
    }
    char exit_code[16];
    std::snprintf(exit_code, sizeof(exit_code), "0x%08lX",
                  static_cast<unsigned long>(run.exit_code()));
    PrintFault("bundle without " + std::string(c.what),
               ExitAndTime(run) + " (" + exit_code +
                   "); standard error: " + Joined(err),
               "no window, no process");
  }
}

// --- 6. Configuration files in the working directory ----------------------

TEST(CorvaneFaultsE2eTest, WrongConfigurationFilesGiveTheRulesReply) {
  const std::string kValid = R"({
  "project_info": {
    "project_number": "000000000042",
    "project_id": "test-project-file"
  },
  "client": [{
    "client_info": {
      "mobilesdk_app_id": "test-app-id-file",
      "android_client_info": {"package_name": "com.example.corvane"}
    },
    "api_key": [{"current_key": "test-api-key-file"}]
  }]
})";
  // Valid, with a key of its own, but one byte over the limit.
  std::string big = R"({
  "project_info": {"project_id": "test-project-big"},
  "client": [{
    "client_info": {
      "mobilesdk_app_id": "test-app-id-big",
      "android_client_info": {"package_name": "com.example.big"}
    },
    "api_key": [{"current_key": "test-api-key-big"}]
  }])";
  big += std::string(kOverLimitSize - big.size() - 1, ' ') + "}";

  struct Case {
    const char* what;
    const char* app;
    std::string desktop;   // google-services-desktop.json
    std::string services;  // google-services.json; none when empty.
    const char* api_key;   // The key the app gets; none: not created.
  };
  const std::vector<Case> cases = {
      {"a malformed google-services-desktop.json beside a valid "
       "google-services.json",
       "config-malformed", R"({"project_info": {"project_id": )", kValid,
       "test-api-key-file"},
      {"a google-services-desktop.json of 512 001 bytes beside a valid "
       "google-services.json",
       "config-big", big, kValid, "test-api-key-file"},
      {"a google-services-desktop.json of valid JSON in the wrong shape, "
       "alone",
       "config-shape",
       R"({"apps": [{"api_key": "test-api-key-shape"}], "project_info": []})",
       "", nullptr},
  };
  RunFolder folder("config");
  ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
  std::vector<std::unique_ptr<ScriptRun>> scripts;
  for (const Case& c : cases) {
    RunPlace place = NewPlace(folder, c.app);
    ASSERT_TRUE(
        WriteFileBytes(place.work / "google-services-desktop.json", c.desktop));
    if (!c.services.empty()) {
      ASSERT_TRUE(
          WriteFileBytes(place.work / "google-services.json", c.services));
    }
    FirebaseOptions without_key = Options(c.app);
    without_key.fields[0] = "";
    // The second request shows that the process is still up and serving.
    scripts.push_back(std::make_unique<ScriptRun>(
        place, std::vector<ScriptRequest>{
                   InitializeApp(c.app, without_key),
                   Absent(corvane_app::kInitializeCoreChannel)}));
    ASSERT_TRUE(scripts.back()->run().started())
        << "start failed, error " << scripts.back()->run().start_error();
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    CorvaneRun& run = scripts[i]->run();
    ASSERT_TRUE(run.WaitForExit());
    EXPECT_EQ(run.exit_code(), 0u) << run.err();
    std::vector<corvane_app::HostReply> replies;
    std::string error;
    ASSERT_TRUE(scripts[i]->Replies(&replies, &error)) << error;
    ASSERT_EQ(replies.size(), 2u) << run.out();
    std::string reply;
    if (c.api_key != nullptr) {
      corvane_app::AppDescription app = DescribedApp(replies[0]);
      EXPECT_EQ(app.name, c.app);
      EXPECT_EQ(app.options.api_key(), c.api_key);
      // The request's own identifiers stay.
      EXPECT_EQ(app.options.app_id(), "test-app-id-" + std::string(c.app));
      EXPECT_EQ(app.options.project_id(), "test-project-" + std::string(c.app));
      reply = "app created with api_key \"" + app.options.api_key() + "\"";
    } else {
      EXPECT_FALSE(replies[0].ok);
      EXPECT_EQ(replies[0].code, "app-not-created");
      EXPECT_EQ(replies[0].message,
                "Firebase app \"" + std::string(c.app) +
                    "\" was not created: apiKey missing, neither given nor "
                    "found in google-services-desktop.json or "
                    "google-services.json.");
      reply = replies[0].code + ": " + replies[0].message;
    }
    // Still serving: InitializeCore lists the app when it was created.
    ASSERT_TRUE(replies[1].ok);
    EXPECT_EQ(replies[1].result.items.size(), c.api_key ? 1u : 0u);
    PrintFault("configuration: " + std::string(c.what),
               ExitAndTime(run) + "; reply: " + reply +
                   "; logged: " + Joined(LogLines(run.OutLines())),
               "the process served the next request");
  }
}

// --- 7. Other processes, and DLLs planted beside the program -----------------

// The DLL that no bundle ships and that a stand-in plugin loads by bare name
// when asked (standins/plugins/plugin.cc.in), beside this program.
fs::path PlantedHelper() {
  wchar_t self[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(std::wstring(self, length)).parent_path() / L"faults_helper" /
         L"corvane_test_helper.dll";
}

std::string RectText(const RECT& rect) {
  return std::to_string(rect.left) + "," + std::to_string(rect.top) + " " +
         std::to_string(rect.right - rect.left) + "x" +
         std::to_string(rect.bottom - rect.top);
}

// Any process on the desktop can post to the window, or post its thread a
// quit; the program survives the one and ends in order on the other.
TEST(CorvaneFaultsE2eTest, MessagesFromOtherProcessesEndNothingOrEndInOrder) {
  RunFolder folder("outside");
  ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
  {
    CorvaneRun run(BundleDirectory(), NewPlace(folder, "posted"),
                   {"--app-name=posted"});
    ASSERT_TRUE(run.started()) << "start failed, error " << run.start_error();
    HWND window = run.WaitForVisibleWindow();
    ASSERT_NE(window, nullptr);
    RECT before;
    ASSERT_TRUE(::GetWindowRect(window, &before)) << ::GetLastError();
    for (LPARAM lparam : {LPARAM{0}, LPARAM{0x10}}) {
      ASSERT_TRUE(
          ::PostMessageW(window, WM_DPICHANGED, MAKEWPARAM(120, 120), lparam))
          << ::GetLastError();
    }
    // Answered only once the posted messages before it were handled.
    wchar_t title[16] = {};
    ASSERT_GT(::GetWindowTextW(window, title, 16), 0) << ::GetLastError();
    RECT after;
    ASSERT_TRUE(::GetWindowRect(window, &after)) << ::GetLastError();
    EXPECT_TRUE(::EqualRect(&before, &after));
    ASSERT_TRUE(::PostMessageW(window, WM_CLOSE, 0, 0)) << ::GetLastError();
    ASSERT_TRUE(run.WaitForExit());
    EXPECT_EQ(run.exit_code(), 0u);
    EXPECT_EQ(run.err(), "");
    PrintFault("WM_DPICHANGED posted by another process, lparam 0 and 0x10",
               "the window stayed open at " + RectText(after) +
                   " (before: " + RectText(before) +
                   "); closed afterwards: " + ExitAndTime(run) +
                   "; standard error: " + Joined(run.ErrLines()),
               "the window and its place");
  }
  {
    const std::string kApp = "outside-quit";
    CorvaneRun run(BundleDirectory(), NewPlace(folder, "quit"),
                   {"--app-name=" + kApp});
    ASSERT_TRUE(run.started()) << "start failed, error " << run.start_error();
    ASSERT_TRUE(run.WaitForOutLine("summary shown"));
    HWND window = run.WaitForVisibleWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(::PostThreadMessageW(
        ::GetWindowThreadProcessId(window, nullptr), WM_QUIT, 3, 0))
        << ::GetLastError();
    ASSERT_TRUE(run.WaitForExit());
    EXPECT_EQ(run.exit_code(), 0u);
    EXPECT_EQ(run.err(), "");
    EXPECT_FALSE(::IsWindow(window));
    Record record;
    EXPECT_TRUE(ReadRecord(ReadFileBytes(folder.heartbeat_folder() /
                                         corvane_app::HeartbeatFileName(kApp)),
                           &record));
    EXPECT_EQ(record, WithToday(Record(), TodayUtc()));
    PrintFault("WM_QUIT posted to the window's thread by another process",
               ExitAndTime(run) +
                   " (not the quit's 3), the window gone; "
                   "standard error: " +
                   Joined(run.ErrLines()),
               Describe(record));
  }
}

// A DLL that a plugin loads by bare name, planted in the folder the user
// starts the program in and in a PATH folder: the program's DLL search
// covers neither.
TEST(CorvaneFaultsE2eTest, PlantedDllsAreNotLoaded) {
  const fs::path helper = PlantedHelper();
  ASSERT_TRUE(fs::exists(helper)) << helper.u8string();
  RunFolder folder("planted");
  ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
  const RunPlace place = NewPlace(folder, "run");
  const fs::path on_path = folder.root() / "on-path";
  fs::create_directories(on_path);
  fs::copy_file(helper, place.work / helper.filename());
  fs::copy_file(helper, on_path / helper.filename());

  wchar_t saved_path[32767];
  DWORD saved_length = ::GetEnvironmentVariableW(L"PATH", saved_path, 32767);
  ASSERT_GT(saved_length, 0u) << ::GetLastError();
  ASSERT_TRUE(::SetEnvironmentVariableW(
      L"PATH", (on_path.wstring() + L";" + saved_path).c_str()))
      << ::GetLastError();
  ASSERT_TRUE(::SetEnvironmentVariableW(L"CORVANE_TEST_HELPER_PLUGIN",
                                        L"PrintingPlugin"))
      << ::GetLastError();
  CorvaneRun run(BundleDirectory(), place, {"--close-after-first-frame"});
  ::SetEnvironmentVariableW(L"PATH", saved_path);
  ::SetEnvironmentVariableW(L"CORVANE_TEST_HELPER_PLUGIN", nullptr);
  ASSERT_TRUE(run.started()) << "start failed, error " << run.start_error();
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.exit_code(), 0u);
  std::vector<std::string> helper_lines;
  for (const std::string& line : run.OutLines()) {
    if (line.rfind("helper ", 0) == 0) helper_lines.push_back(line);
  }
  // ERROR_MOD_NOT_FOUND: found in neither the bundle nor System32.
  EXPECT_EQ(helper_lines,
            std::vector<std::string>{"helper not loaded, error 126"});
  PrintFault(
      "a DLL loaded by bare name, planted in the working folder and "
      "in a PATH folder",
      ExitAndTime(run) + "; the plugin's load: " + Joined(helper_lines),
      "nothing loaded from either folder");
}

// --- 8. Hand-overs that break the rules ----------------------------------

// Any process on the desktop can send the running copy's window a
// WM_COPYDATA: one that is too large, malformed or without the published
// key is dropped with a log line, and a later start still hands over.
TEST(CorvaneFaultsE2eTest, BadHandOversAreDroppedAndLogged) {
  RunFolder folder("hand-over");
  ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
  // An install of its own: no other run of the tree's bundle meets it.
  const fs::path install = folder.root() / "install";
  std::string copy_error;
  ASSERT_TRUE(CopyBundle(BundleDirectory(), install, &copy_error))
      << copy_error;
  CorvaneRun first(install, NewPlace(folder, "first"), {"--app-name=hand-over"},
                   false, false, true);
  ASSERT_TRUE(first.started()) << "start failed, error " << first.start_error();
  ASSERT_TRUE(first.WaitForOutLine("summary shown")) << first.out();
  HWND window = first.WaitForVisibleWindow();
  ASSERT_NE(window, nullptr);
  Publication publication;
  DWORD error = 0;
  ASSERT_TRUE(ReadPublication(install, &publication, &error))
      << "error " << error;
  ASSERT_EQ(publication.window, window);
  std::string wrong_key = publication.key;
  wrong_key[0] = static_cast<char>(wrong_key[0] ^ 0x5A);
  const std::string text = Utf16Bytes({u"corvane://example/forged"});

  struct Case {
    std::string what;
    ULONG_PTR kind;
    std::string bytes;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"oversized: 65 540 bytes (over 64 KiB) with the published key",
       kHandOverKind,
       HandOverBytes(publication.key,
                     Utf16Bytes({std::u16string(32759, u'a')})),
       "larger than 65536 bytes"},
      {"malformed: 3 bytes, no header", kHandOverKind, "CVH", "malformed"},
      {"malformed: the published key, then an odd number of text bytes",
       kHandOverKind, HandOverBytes(publication.key, text + "x"), "malformed"},
      {"malformed: the published key, then an unpaired surrogate (U+D800)",
       kHandOverKind, HandOverBytes(publication.key, Utf16Bytes({u"\xD800"})),
       "not valid UTF-16"},
      {"forged: well-formed, with a key other than the published one (what a "
       "process that cannot open the user's section sends)",
       kHandOverKind, HandOverBytes(wrong_key, text),
       "not from a start of this program by this user (wrong key)"},
      {"another program's WM_COPYDATA (dwData 1)", 1,
       HandOverBytes(publication.key, text), "not a hand-over"},
  };
  std::vector<std::string> expected_log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool sent = false;
    EXPECT_EQ(SendCopyData(window, c.kind, c.bytes, &sent), FALSE);
    EXPECT_TRUE(sent) << ::GetLastError();
    expected_log.push_back("WARNING: launch: hand-over dropped: " + c.reason +
                           " (" + std::to_string(c.bytes.size()) + " bytes)");
  }
  // Still serving: a later start hands over, once.
  CorvaneRun later(install, NewPlace(folder, "later"), {"--after-faults"},
                   false, false, true);
  ASSERT_TRUE(later.WaitForExit());
  EXPECT_EQ(later.exit_code(), 0u) << later.err();
  EXPECT_TRUE(
      first.WaitForOutLine("arguments handed over: [\"--after-faults\"]"))
      << first.out();
  ASSERT_TRUE(::PostMessageW(window, WM_CLOSE, 0, 0)) << ::GetLastError();
  ASSERT_TRUE(first.WaitForExit());
  EXPECT_EQ(first.exit_code(), 0u);
  std::vector<std::string> out = first.OutLines();
  EXPECT_EQ(LogLines(out), expected_log);
  size_t handed_over = 0;
  for (const std::string& line : out) {
    if (line.rfind("arguments handed over: ", 0) == 0) ++handed_over;
  }
  EXPECT_EQ(handed_over, 1u);
  for (size_t i = 0; i < cases.size(); ++i) {
    PrintFault("hand-over: " + cases[i].what,
               "answered FALSE, dropped; logged: " + expected_log[i],
               "the window and the application; the next start's hand-over "
               "arrived (" +
                   ExitAndTime(later) + "), the run closed with exit " +
                   std::to_string(first.exit_code()));
  }
}

}  // namespace
}  // namespace corvane_e2e
