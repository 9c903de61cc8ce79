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

#include <algorithm>
#include <cstdio>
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

// Runs corvane.exe with the application crashing as `kind`, to its end.
void RunCrash(const RunFolder& folder, const std::string& kind,
              DWORD* exit_code, std::vector<std::string>* err,
              DWORD* process_id = nullptr) {
  CorvaneRun run(BundleDirectory(), folder, {"--crash=" + kind});
  ASSERT_TRUE(run.started()) << "error " << run.start_error();
  ASSERT_TRUE(run.WaitForExit()) << kind << ": still running";
  *exit_code = run.exit_code();
  *err = run.ErrLines();
  if (process_id) *process_id = run.process_id();
}

// The lines scripts/symbolize prints for `dump` with `options`, and its
// exit code.
int Symbolize(const fs::path& dump, std::vector<std::string> options,
              std::vector<std::string>* lines) {
  std::string output;
  options.insert(options.begin(), UnixPath(dump));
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
  std::vector<std::string> arguments = {UnixPath(BundleDirectory()),
                                        UnixPath(archive)};
  std::string images = CORVANE_SYMBOL_IMAGES;
  for (size_t start = 0, end; start <= images.size(); start = end + 1) {
    end = std::min(images.find('|', start), images.size());
    arguments.push_back(images.substr(start, end - start));
  }
  std::string output;
  ASSERT_EQ(RunUnixProgram(CORVANE_SYMBOLS_ARCHIVE, arguments, &output), 0)
      << output;
  fs::create_directories(folder.root() / "empty");
  const std::string no_tree = UnixPath(folder.root() / "empty");
  std::vector<std::string> lines;
  ASSERT_EQ(Symbolize(dump, {UnixPath(archive), "--tree", no_tree}, &lines), 0)
      << Joined(lines);
  std::vector<std::string> frames = CrashedThreadFrames(lines);
  EXPECT_TRUE(AnyContains(frames, "CrashInChannelHandler")) << Joined(lines);
  EXPECT_TRUE(HasMainLoopFrame(frames)) << Joined(lines);

  EXPECT_EQ(Symbolize(dump, {"--tree", no_tree}, &lines), 1) << Joined(lines);
  EXPECT_TRUE(AnyContains(
      lines,
      "symbolize: no symbols given match the build ids of " + UnixPath(dump)))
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
  // Not a dump (another name): never removed.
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
