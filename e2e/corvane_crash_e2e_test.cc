// Crashes of the whole program: corvane.exe started from its bundle, with
// the stand-in application crashing it on purpose (--crash=<kind>, a lever
// of the stand-ins only), every run in fresh folders. Each crash must leave
// one dump in <local>\corvane\crashes, end the process with the exit code
// Windows gives it without a handler, and turn into a stack with our
// function names and lines through scripts/symbolize (run on the Linux
// side, on the build tree's images).
//
// Each case prints one line "fault | <case> | <what the program did> |
// <what was kept>" for the table "Faults" in docs/reliability.md.
#include <windows.h>

#include <dbghelp.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "e2e/corvane_run_for_test.h"
#include "gtest/gtest.h"
#include "shell/scoped_registry_value.h"

namespace corvane_e2e {
namespace {

constexpr wchar_t kSettingsKey[] = L"Software\\corvane";
constexpr wchar_t kSwitchValue[] = L"CrashDumps";
constexpr DWORD kAccessViolation = 0xC0000005;
constexpr DWORD kStackOverflow = 0xC00000FD;
constexpr DWORD kAbortExitCode = 3;
constexpr DWORD kAbortExceptionCode = 0x40000015;  // The dump's, for abort().
// Ends within a few seconds; the in-process writer hung for its 60 s limit
// in some of these cases.
constexpr DWORD kEndMilliseconds = 45000;
// 14 hours east of UTC: a local time in a dump's name shows.
constexpr char kFarTimeZone[] = "Pacific/Kiritimati";

struct CrashCase {
  const char* kind;  // --crash=<kind>
  DWORD exit_code;
  // The function of ours that crashed, as scripts/symbolize names it.
  const char* function;
};

constexpr CrashCase kCrashCases[] = {
    {"main-thread", kAccessViolation, "CrashInChannelHandler"},
    {"other-thread", kAccessViolation, "CrashOnWorkerThread"},
    {"stack-overflow", kStackOverflow, "OverflowStack"},
    {"abort", kAbortExitCode, "AbortApp"},
    {"terminate", kAbortExitCode, "TerminateApp"},
};

fs::path DumpFolder(const RunFolder& folder) {
  return folder.local() / "corvane" / "crashes";
}

std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().u8string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08lX", value);
  return text;
}

void PrintFault(const std::string& what, const std::string& did,
                const std::string& kept) {
  std::printf("fault | %s | %s | %s\n", what.c_str(), did.c_str(),
              kept.c_str());
  std::fflush(stdout);
}

// What one crashing run of corvane.exe did.
struct CrashRun {
  DWORD exit_code = 0;
  DWORD process_id = 0;
  ULONGLONG milliseconds = 0;  // From the start to the end.
  std::vector<std::string> err;
};

// Runs corvane.exe with the application crashing as `kind`, to its end.
void RunCrash(const RunFolder& folder, const std::string& kind,
              CrashRun* result, std::vector<std::string> more = {}) {
  more.insert(more.begin(), "--crash=" + kind);
  CorvaneRun run(BundleDirectory(), folder, more);
  ASSERT_TRUE(run.started()) << "error " << run.start_error();
  ASSERT_TRUE(run.WaitForExit()) << kind << ": still running";
  result->exit_code = run.exit_code();
  result->process_id = run.process_id();
  result->milliseconds = run.run_milliseconds();
  result->err = run.ErrLines();
}

void RunCrash(const RunFolder& folder, const std::string& kind,
              DWORD* exit_code, std::vector<std::string>* err,
              DWORD* process_id = nullptr) {
  CrashRun run;
  RunCrash(folder, kind, &run);
  *exit_code = run.exit_code;
  *err = run.err;
  if (process_id) *process_id = run.process_id;
}

// What a whole dump holds, read from the file: the minidump header, the
// thread list, the exception (with its code) and the module list, each
// within the file. Empty when it is whole, else what is missing.
std::string WholeDumpProblem(const fs::path& dump, DWORD exception_code,
                             size_t* modules) {
  std::string bytes = ReadFileBytes(dump);
  auto at = [&](size_t offset, auto* value) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(*value)) {
      return false;
    }
    std::memcpy(value, bytes.data() + offset, sizeof(*value));
    return true;
  };
  MINIDUMP_HEADER header;
  if (!at(0, &header) || header.Signature != 0x504d444d) {
    return "no minidump header (" + std::to_string(bytes.size()) + " bytes)";
  }
  bool threads = false;
  bool exception = false;
  *modules = 0;
  for (ULONG32 i = 0; i < header.NumberOfStreams; ++i) {
    MINIDUMP_DIRECTORY stream;
    if (!at(header.StreamDirectoryRva + i * sizeof(stream), &stream)) {
      return "a cut stream directory";
    }
    if (stream.Location.Rva + ULONG64{stream.Location.DataSize} >
        bytes.size()) {
      return "stream " + std::to_string(stream.StreamType) + " is cut";
    }
    ULONG32 count = 0;
    if (stream.StreamType == ThreadListStream) {
      threads = at(stream.Location.Rva, &count) && count > 0;
    } else if (stream.StreamType == ModuleListStream &&
               at(stream.Location.Rva, &count)) {
      *modules = count;
    } else if (stream.StreamType == ExceptionStream) {
      MINIDUMP_EXCEPTION_STREAM record;
      exception = at(stream.Location.Rva, &record) &&
                  record.ExceptionRecord.ExceptionCode == exception_code;
    }
  }
  if (!threads) return "no thread list";
  if (!exception) return "no exception stream with " + Hex(exception_code);
  // corvane.exe, the engine, the plugins, app.so and system DLLs.
  if (*modules < 10) return "a module list of " + std::to_string(*modules);
  return "";
}

// The time in a dump's name (corvane-YYYYMMDD-HHMMSS-<pid>.dmp) as a
// FILETIME count; 0 when the name has none.
ULONGLONG NameTime(const std::string& name) {
  SYSTEMTIME time = {};
  if (std::sscanf(name.c_str(), "corvane-%4hu%2hu%2hu-%2hu%2hu%2hu-",
                  &time.wYear, &time.wMonth, &time.wDay, &time.wHour,
                  &time.wMinute, &time.wSecond) != 6) {
    return 0;
  }
  FILETIME file_time;
  if (!::SystemTimeToFileTime(&time, &file_time)) return 0;
  return (ULONGLONG{file_time.dwHighDateTime} << 32) | file_time.dwLowDateTime;
}

ULONGLONG UtcNow() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  return (ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

// A Windows path of the Linux side's `path` (Z: is the Linux root).
std::string WindowsPathOf(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

// A symbolic link at `link` to `target`, made on the Linux side, where
// Wine sees it as a reparse point.
bool MakeLink(const fs::path& target, const fs::path& link,
              std::string* output) {
  return RunUnixProgram(
             "/bin/ln",
             {"-sfn", UnixPathForTest(target), UnixPathForTest(link)},
             output) == 0;
}

// Removes a link made by MakeLink (the folder's removal may not).
void RemoveLink(const fs::path& link) {
  std::string output;
  RunUnixProgram("/bin/rm", {"-f", UnixPathForTest(link)}, &output);
}

// The lines scripts/symbolize prints for `dump` with `options`, and its
// exit code.
int Symbolize(const fs::path& dump, std::vector<std::string> options,
              std::vector<std::string>* lines) {
  std::string output;
  options.insert(options.begin(), UnixPathForTest(dump));
  int status = RunUnixProgram(CORVANE_SYMBOLIZE, options, &output);
  *lines = SplitLines(output);
  return status;
}

// The frame of corvane.exe's message loop, with file and line.
bool HasMainLoopFrame(const std::vector<std::string>& frames) {
  const std::regex main_loop(
      " corvane\\.exe  .*wWinMain.*  .*shell/main\\.cc:[0-9]+$");
  for (const std::string& frame : frames) {
    if (std::regex_search(frame, main_loop)) return true;
  }
  return false;
}

// The frames of the crashed thread in scripts/symbolize's output.
std::vector<std::string> CrashedThreadFrames(
    const std::vector<std::string>& lines) {
  std::vector<std::string> frames;
  bool in_crashed = false;
  for (const std::string& line : lines) {
    if (line.rfind("thread ", 0) == 0) {
      in_crashed = line.find("(crashed)") != std::string::npos;
    } else if (in_crashed) {
      frames.push_back(line);
    }
  }
  return frames;
}

bool AnyContains(const std::vector<std::string>& lines,
                 const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class CorvaneCrashE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Dumps are on unless a case turns them off.
    ASSERT_TRUE(crash_dumps_.Delete());
  }

  ScopedRegistryValue crash_dumps_{kSettingsKey, kSwitchValue};
};

TEST_F(CorvaneCrashE2eTest, EachCrashLeavesADumpThatSymbolizes) {
  for (const CrashCase& crash : kCrashCases) {
    SCOPED_TRACE(crash.kind);
    RunFolder folder(std::string("crash-") + crash.kind);
    ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
    DWORD exit_code = 0;
    DWORD process_id = 0;
    std::vector<std::string> err;
    RunCrash(folder, crash.kind, &exit_code, &err, &process_id);
    if (HasFatalFailure()) return;
    EXPECT_EQ(exit_code, crash.exit_code) << Hex(exit_code) << "\n"
                                          << Joined(err);

    std::vector<std::string> dumps = FileNames(DumpFolder(folder));
    ASSERT_EQ(dumps.size(), 1u) << Joined(err);
    const std::regex name("corvane-20[0-9]{6}-[0-9]{6}-" +
                          std::to_string(process_id) + "\\.dmp");
    EXPECT_TRUE(std::regex_match(dumps[0], name)) << dumps[0];
    fs::path dump = DumpFolder(folder) / dumps[0];
    EXPECT_TRUE(AnyContains(err, "Crash dump written: " + dump.u8string()))
        << Joined(err);

    std::vector<std::string> lines;
    ASSERT_EQ(Symbolize(dump, {"--tree", CORVANE_TREE}, &lines), 0)
        << Joined(lines);
    std::vector<std::string> frames = CrashedThreadFrames(lines);
    EXPECT_TRUE(AnyContains(frames, crash.function)) << Joined(lines);
    if (std::string(crash.kind) == "main-thread") {
      // Through the message loop of corvane.exe.
      EXPECT_TRUE(HasMainLoopFrame(frames)) << Joined(lines);
    }
    PrintFault(std::string("crash: ") + crash.kind,
               "exit " + Hex(exit_code) + "; " +
                   (err.empty() ? std::string("nothing on stderr")
                                : "stderr: `" + err.back() + "`"),
               "one dump of " + std::to_string(fs::file_size(dump) / 1024) +
                   " KiB; scripts/symbolize names " + crash.function);
  }
}

// The dump of the bundle's corvane.exe read with the bundle's symbols
// archive alone, as a team reads a user's dump; and read with no symbols
// that match, which it says.
TEST_F(CorvaneCrashE2eTest, SymbolsArchiveOfTheBundleReadsItsDump) {
  RunFolder folder("archive");
  ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
  DWORD exit_code = 0;
  std::vector<std::string> err;
  RunCrash(folder, "main-thread", &exit_code, &err);
  if (HasFatalFailure()) return;
  std::vector<std::string> dumps = FileNames(DumpFolder(folder));
  ASSERT_EQ(dumps.size(), 1u) << Joined(err);
  fs::path dump = DumpFolder(folder) / dumps[0];

  fs::path archive = folder.root() / "symbols.zip";
  std::vector<std::string> arguments = {UnixPathForTest(BundleDirectory()),
                                        UnixPathForTest(archive)};
  std::string images = CORVANE_SYMBOL_IMAGES;
  for (size_t start = 0, end; start <= images.size(); start = end + 1) {
    end = std::min(images.find('|', start), images.size());
    arguments.push_back(images.substr(start, end - start));
  }
  std::string output;
  ASSERT_EQ(RunUnixProgram(CORVANE_SYMBOLS_ARCHIVE, arguments, &output), 0)
      << output;
  fs::create_directories(folder.root() / "empty");
  const std::string no_tree = UnixPathForTest(folder.root() / "empty");
  std::vector<std::string> lines;
  ASSERT_EQ(
      Symbolize(dump, {UnixPathForTest(archive), "--tree", no_tree}, &lines), 0)
      << Joined(lines);
  std::vector<std::string> frames = CrashedThreadFrames(lines);
  EXPECT_TRUE(AnyContains(frames, "CrashInChannelHandler")) << Joined(lines);
  EXPECT_TRUE(HasMainLoopFrame(frames)) << Joined(lines);

  EXPECT_EQ(Symbolize(dump, {"--tree", no_tree}, &lines), 1) << Joined(lines);
  EXPECT_TRUE(
      AnyContains(lines, "symbolize: no symbols given match the build ids of " +
                             UnixPathForTest(dump)))
      << Joined(lines);
  EXPECT_TRUE(AnyContains(lines, "no symbols for corvane.exe (build id "))
      << Joined(lines);
}

TEST_F(CorvaneCrashE2eTest, TurnedOffLeavesNoDumpAndTheSameExitCode) {
  ASSERT_TRUE(crash_dumps_.SetDword(0)) << "error " << ::GetLastError();
  // Wine ends a stack overflow without a handler with exit code 1 (Windows
  // with the exception code); the other kinds end alike.
  for (const char* kind : {"main-thread", "other-thread", "abort"}) {
    SCOPED_TRACE(kind);
    RunFolder folder(std::string("off-") + kind);
    ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
    DWORD exit_code = 0;
    std::vector<std::string> err;
    RunCrash(folder, kind, &exit_code, &err);
    if (HasFatalFailure()) return;
    DWORD expected = 0;
    for (const CrashCase& crash : kCrashCases) {
      if (crash.kind == std::string(kind)) expected = crash.exit_code;
    }
    EXPECT_EQ(exit_code, expected) << Hex(exit_code);
    EXPECT_FALSE(fs::exists(DumpFolder(folder)));
    EXPECT_FALSE(AnyContains(err, "Crash dump")) << Joined(err);
    PrintFault(std::string("crash with CrashDumps = 0: ") + kind,
               "exit " + Hex(exit_code), "no dump, no folder");
  }
}

// Ten dumps of earlier crashes, then one more: the oldest goes. (Writing a
// dump takes Wine's dbghelp about ten seconds, so the earlier ten are made
// up rather than crashed.)
TEST_F(CorvaneCrashE2eTest, EleventhCrashRemovesTheOldestDump) {
  RunFolder folder("eleventh");
  ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
  fs::create_directories(DumpFolder(folder));
  std::vector<std::string> earlier;
  for (int i = 0; i < 10; ++i) {
    // Oldest first; the names sort the other way round, so that the order
    // can only come from the times.
    std::string name =
        "corvane-20260101-0000" + std::to_string(59 - i) + "-4.dmp";
    fs::path path = DumpFolder(folder) / name;
    ASSERT_TRUE(WriteFileBytes(path, "MDMP made-up dump\n"));
    DWORD error = 0;
    ASSERT_TRUE(SetTimesBack(path, (100 - i) * 60, &error))
        << "error " << error;
    earlier.push_back(name);
  }
  // Not a dump: never removed.
  ASSERT_TRUE(WriteFileBytes(DumpFolder(folder) / "notes.txt", "example\n"));
  DWORD exit_code = 0;
  DWORD process_id = 0;
  std::vector<std::string> err;
  RunCrash(folder, "other-thread", &exit_code, &err, &process_id);
  if (HasFatalFailure()) return;
  ASSERT_EQ(exit_code, kAccessViolation) << Hex(exit_code);

  std::vector<std::string> names = FileNames(DumpFolder(folder));
  EXPECT_EQ(names.size(), 11u) << Joined(names);  // Ten dumps and the notes.
  EXPECT_TRUE(AnyContains(names, "notes.txt"));
  EXPECT_TRUE(AnyContains(names, "-" + std::to_string(process_id) + ".dmp"))
      << Joined(names);
  EXPECT_FALSE(AnyContains(names, earlier[0])) << Joined(names);
  for (size_t i = 1; i < earlier.size(); ++i) {
    EXPECT_TRUE(AnyContains(names, earlier[i])) << Joined(names);
  }
  PrintFault("a crash with ten dumps in the folder", "exit " + Hex(exit_code),
             "ten dumps: the oldest removed, the new one written; a file of "
             "another name kept");
}

// The crashes that an in-process writer lost: each must end with its own
// code within a few seconds and leave one whole dump.
struct EndCase {
  const char* kind;  // --crash=<kind>
  DWORD exit_code;
  DWORD exception_code;  // In the dump.
  // The function that crashed, as scripts/symbolize names it.
  const char* function;
  const char* what;  // For the table in docs/reliability.md.
};

constexpr EndCase kEndCases[] = {
    {"other-thread-then-close", kAccessViolation, kAccessViolation,
     "CrashOnWorkerThread",
     "null write on another thread, the window closed 100 ms later"},
    {"abort-two-threads", kAbortExitCode, kAbortExceptionCode, "AbortApp",
     "`abort()` on two threads, the second 5 us after the first"},
    {"dll-attach", kStackOverflow, kStackOverflow, "OverflowStackInEntryPoint",
     "stack overflow in the entry point of a DLL loaded late (loader lock "
     "held; the DLL unstripped)"},
    {"dll-detach", kAccessViolation, kAccessViolation, "DllMain",
     "null write in a DLL's entry point at `DLL_PROCESS_DETACH`, at the exit "
     "(the DLL unstripped)"},
    {"timer", kAccessViolation, kAccessViolation, "CrashInTimerCallback",
     "null write in a `SetTimer` callback"},
};

TEST_F(CorvaneCrashE2eTest, EveryCrashEndsSoonWithItsCodeAndAWholeDump) {
  // The crashing DLL keeps its DWARF and symbol table, as a plugin built
  // with MinGW and not stripped does: Wine's dbghelp, reading them for the
  // dump, corrupted the handler's heap and crashed.
  const std::string helper = WindowsPathOf(CORVANE_TEST_HELPER_DLL);
  ASSERT_NE(ReadFileBytes(fs::u8path(helper)).find(".debug_info"),
            std::string::npos)
      << helper << " has no debug information";
  for (const EndCase& crash : kEndCases) {
    SCOPED_TRACE(crash.kind);
    RunFolder folder(std::string("end-") + crash.kind);
    ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
    CrashRun run;
    RunCrash(folder, crash.kind, &run, {"--crash-dll=" + helper});
    if (HasFatalFailure()) return;
    EXPECT_EQ(run.exit_code, crash.exit_code) << Hex(run.exit_code) << "\n"
                                              << Joined(run.err);
    EXPECT_LT(run.milliseconds, kEndMilliseconds);

    std::vector<std::string> dumps = FileNames(DumpFolder(folder));
    ASSERT_EQ(dumps.size(), 1u) << Joined(run.err);
    fs::path dump = DumpFolder(folder) / dumps[0];
    EXPECT_TRUE(AnyContains(run.err, "Crash dump written: " + dump.u8string()))
        << Joined(run.err);
    size_t modules = 0;
    EXPECT_EQ(WholeDumpProblem(dump, crash.exception_code, &modules), "")
        << dumps[0];
    std::vector<std::string> lines;
    ASSERT_EQ(Symbolize(dump, {"--tree", CORVANE_TREE}, &lines), 0)
        << Joined(lines);
    EXPECT_TRUE(AnyContains(CrashedThreadFrames(lines), crash.function))
        << Joined(lines);
    PrintFault(std::string("crash: ") + crash.what,
               "exit " + Hex(run.exit_code) + " after " +
                   std::to_string(run.milliseconds) + " ms",
               "one dump of " + std::to_string(fs::file_size(dump) / 1024) +
                   " KiB with " + std::to_string(modules) +
                   " modules; scripts/symbolize names " + crash.function);
  }
}

// A Wine process whose time zone is 14 hours from UTC (TZ on the Linux
// side, which Wine reads at the process's start) names its dump by the UTC
// time of the crash, read from the clock here.
TEST_F(CorvaneCrashE2eTest, DumpNameIsUtcUnderAFarTimeZone) {
  RunFolder folder("time-zone");
  ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
  ULONGLONG before = UtcNow();
  std::string output;
  int status =
      RunUnixProgram("/usr/bin/env",
                     {std::string("TZ=") + kFarTimeZone, CORVANE_WINE_LOADER,
                      UnixPathForTest(BundleDirectory() / "corvane.exe"),
                      "--crash=main-thread"},
                     &output);
  ULONGLONG after = UtcNow();
  // The Linux side sees the exit code's low byte.
  EXPECT_EQ(status, static_cast<int>(kAccessViolation & 0xff)) << output;
  std::vector<std::string> dumps = FileNames(DumpFolder(folder));
  ASSERT_EQ(dumps.size(), 1u) << output;
  ULONGLONG named = NameTime(dumps[0]);
  // Named to the second.
  EXPECT_GE(named + 10000000, before) << dumps[0];
  EXPECT_LE(named, after) << dumps[0];
  PrintFault(std::string("a crash with TZ=") + kFarTimeZone +
                 " (UTC+14) for the Wine process",
             "exit code " + std::to_string(status) + " on the Linux side",
             "one dump, named by the UTC date and time of the crash");
}

// Ten dumps dated in the future (a clock that was set wrong) and entries
// that are not ours to remove: a file named like a dump that is none, and
// a link named like a dump to a file of the user's that starts like one.
TEST_F(CorvaneCrashE2eTest, RetentionKeepsTheNewDumpAndWhatIsNotOurs) {
  RunFolder folder("retention");
  ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
  fs::create_directories(DumpFolder(folder));
  std::vector<std::string> future;
  for (int i = 0; i < 10; ++i) {
    std::string name =
        "corvane-20990101-0000" + std::to_string(10 + i) + "-4.dmp";
    fs::path path = DumpFolder(folder) / name;
    ASSERT_TRUE(WriteFileBytes(path, "MDMP made-up dump\n"));
    DWORD error = 0;
    // From 1 day ahead (the oldest) to 10 days ahead.
    ASSERT_TRUE(SetTimesBack(path, -(i + 1) * 86400, &error))
        << "error " << error;
    future.push_back(name);
  }
  const std::string not_a_dump = "corvane-20000101-000000-1.dmp";
  ASSERT_TRUE(WriteFileBytes(DumpFolder(folder) / not_a_dump, "example\n"));
  // A minidump the user keeps under a name of the folder's pattern but not
  // of the writer's form: never ours to remove, however old.
  const std::string users_dump = "corvane-sent-to-support.dmp";
  ASSERT_TRUE(WriteFileBytes(DumpFolder(folder) / users_dump,
                             "MDMP a dump the user keeps\n"));
  DWORD users_dump_error = 0;
  ASSERT_TRUE(SetTimesBack(DumpFolder(folder) / users_dump, 200 * 86400,
                           &users_dump_error))
      << "error " << users_dump_error;
  fs::path users_file = folder.root() / "users-file.dmp";
  ASSERT_TRUE(WriteFileBytes(users_file, "MDMP a file of the user's\n"));
  const std::string link = "corvane-20000101-000000-2.dmp";
  std::string output;
  ASSERT_TRUE(MakeLink(users_file, DumpFolder(folder) / link, &output))
      << output;
  DWORD error = 0;
  ASSERT_TRUE(SetTimesBack(users_file, 100 * 86400, &error))
      << "error " << error;

  CrashRun run;
  RunCrash(folder, "other-thread", &run);
  if (HasFatalFailure()) return;
  ASSERT_EQ(run.exit_code, kAccessViolation) << Hex(run.exit_code);

  std::vector<std::string> names = FileNames(DumpFolder(folder));
  // Nine of the future ones, the new one, and the three that are not ours.
  EXPECT_EQ(names.size(), 13u) << Joined(names);
  std::string written = "-" + std::to_string(run.process_id) + ".dmp";
  EXPECT_TRUE(AnyContains(names, written)) << Joined(names);
  EXPECT_FALSE(AnyContains(names, future[0])) << Joined(names);
  for (size_t i = 1; i < future.size(); ++i) {
    EXPECT_TRUE(AnyContains(names, future[i])) << Joined(names);
  }
  EXPECT_TRUE(AnyContains(names, not_a_dump)) << Joined(names);
  EXPECT_TRUE(AnyContains(names, link)) << Joined(names);
  EXPECT_TRUE(AnyContains(names, users_dump)) << Joined(names);
  EXPECT_EQ(ReadFileBytes(users_file), "MDMP a file of the user's\n");
  RemoveLink(DumpFolder(folder) / link);
  PrintFault(
      "a crash with ten dumps dated up to ten days ahead, a file named like a "
      "dump that is none, a user's old minidump of another name of the "
      "pattern and a link named like one to a user's file",
      "exit " + Hex(run.exit_code) + " after " +
          std::to_string(run.milliseconds) + " ms",
      "the new dump and nine of the future ones (the oldest removed); the "
      "file, the user's minidump, the link and the user's file kept");
}

// `crashes` is a link to a folder of the user's, with files that look like
// old dumps: the folder is not used at all.
TEST_F(CorvaneCrashE2eTest, CrashesFolderThatIsALinkIsNotUsed) {
  RunFolder folder("linked");
  ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
  fs::path users = folder.root() / "users-folder";
  fs::create_directories(users);
  std::vector<std::string> own;
  for (int i = 0; i < 12; ++i) {
    std::string name =
        "corvane-20200101-0000" + std::to_string(10 + i) + "-4.dmp";
    ASSERT_TRUE(WriteFileBytes(users / name, "MDMP a file of the user's\n"));
    DWORD error = 0;
    ASSERT_TRUE(SetTimesBack(users / name, 1000 + i, &error))
        << "error " << error;
    own.push_back(name);
  }
  fs::create_directories(DumpFolder(folder).parent_path());
  std::string output;
  ASSERT_TRUE(MakeLink(users, DumpFolder(folder), &output)) << output;

  CrashRun run;
  RunCrash(folder, "main-thread", &run);
  if (HasFatalFailure()) return;
  EXPECT_EQ(run.exit_code, kAccessViolation) << Hex(run.exit_code);
  EXPECT_EQ(FileNames(users), own);
  RemoveLink(DumpFolder(folder));
  EXPECT_TRUE(AnyContains(
      run.err, "Crash dump not written: " + DumpFolder(folder).u8string() +
                   " is a link or junction"))
      << Joined(run.err);
  PrintFault("crash when `crashes` is a link to a folder of the user's",
             "exit " + Hex(run.exit_code) + "; stderr: `" +
                 (run.err.empty() ? std::string() : run.err.back()) + "`",
             "no dump; the user's twelve files, unchanged");
}

// The handler process ends with the program, here when the program is
// ended from outside; and it refuses to run without the handles the
// program shares.
TEST_F(CorvaneCrashE2eTest, HandlerEndsWithTheProgram) {
  RunFolder folder("handler-end");
  ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
  CorvaneRun run(BundleDirectory(), folder, {});
  ASSERT_TRUE(run.started()) << "error " << run.start_error();
  ASSERT_NE(run.WaitForVisibleWindow(), nullptr);
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE) << "error " << ::GetLastError();
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  HANDLE handler = nullptr;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == run.process_id() &&
        _wcsicmp(entry.szExeFile, L"corvane_crash_handler.exe") == 0) {
      handler = ::OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID);
    }
  }
  ::CloseHandle(snapshot);
  ASSERT_NE(handler, nullptr) << "no handler process of the program";
  std::string output;
  ASSERT_EQ(ForceEndWithTaskkill(run.process_id(), &output), 0) << output;
  ULONGLONG ended_at = ::GetTickCount64();
  ASSERT_TRUE(run.WaitForExit());
  DWORD waited = ::WaitForSingleObject(handler, 10000);
  ULONGLONG handler_ms = ::GetTickCount64() - ended_at;
  ::CloseHandle(handler);
  EXPECT_EQ(waited, WAIT_OBJECT_0) << "the handler outlived the program";

  // Started by hand.
  std::wstring exe =
      (BundleDirectory() / L"corvane_crash_handler.exe").wstring();
  std::wstring command_line = L"x --parent=1234 --record=8 --crash=12";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(::CreateProcessW(exe.c_str(), &command_line[0], nullptr, nullptr,
                               FALSE, 0, nullptr, nullptr, &startup, &process))
      << "error " << ::GetLastError();
  DWORD hand_code = 0;
  EXPECT_EQ(::WaitForSingleObject(process.hProcess, kGiveUpMilliseconds),
            WAIT_OBJECT_0);
  ::GetExitCodeProcess(process.hProcess, &hand_code);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  EXPECT_EQ(hand_code, 2u);
  PrintFault("the program ended with `taskkill /F` while its window is open",
             "the crash handler process ended " + std::to_string(handler_ms) +
                 " ms after it",
             "nothing");
}

// A bundle without the handler: the program runs on without dumps and says
// so once; a crash ends it with its own code.
TEST_F(CorvaneCrashE2eTest, WithoutTheHandlerCrashesEndWithTheirCode) {
  RunFolder folder("no-handler");
  ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
  fs::path bundle = folder.root() / "bundle";
  std::error_code error;
  fs::copy(BundleDirectory(), bundle, fs::copy_options::recursive, error);
  ASSERT_FALSE(error) << error.message();
  ASSERT_TRUE(fs::remove(bundle / "corvane_crash_handler.exe", error));
  CorvaneRun run(bundle, folder, {"--crash=main-thread"});
  ASSERT_TRUE(run.started()) << "error " << run.start_error();
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.exit_code(), kAccessViolation) << Hex(run.exit_code());
  std::vector<std::string> err = run.ErrLines();
  EXPECT_EQ(err, std::vector<std::string>{
                     "Crash dumps are off: corvane_crash_handler.exe did not "
                     "start (error 2)."});
  EXPECT_FALSE(fs::exists(DumpFolder(folder)));
  PrintFault("a crash when the bundle lacks corvane_crash_handler.exe",
             "exit " + Hex(run.exit_code()) + "; stderr: `" +
                 (err.empty() ? std::string() : err.back()) + "`",
             "no dump");
}

TEST_F(CorvaneCrashE2eTest, UnwritableFolderStillEndsWithTheExitCode) {
  RunFolder folder("unwritable");
  ASSERT_EQ(folder.redirect_status(), ERROR_SUCCESS);
  // A file where the dump folder should be.
  fs::create_directories(DumpFolder(folder).parent_path());
  ASSERT_TRUE(WriteFileBytes(DumpFolder(folder), "example\n"));
  DWORD exit_code = 0;
  std::vector<std::string> err;
  RunCrash(folder, "main-thread", &exit_code, &err);
  if (HasFatalFailure()) return;
  EXPECT_EQ(exit_code, kAccessViolation) << Hex(exit_code);
  EXPECT_TRUE(AnyContains(
      err, "Crash dump not written: creating " + DumpFolder(folder).u8string()))
      << Joined(err);
  EXPECT_EQ(ReadFileBytes(DumpFolder(folder)), "example\n");
  PrintFault("crash when the dump folder's path is a file",
             "exit " + Hex(exit_code) + "; stderr: `" +
                 (err.empty() ? std::string() : err.back()) + "`",
             "the file, unchanged");
}

}  // namespace
}  // namespace corvane_e2e
