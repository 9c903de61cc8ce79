#ifndef E2E_CORVANE_RUN_FOR_TEST_H_
#define E2E_CORVANE_RUN_FOR_TEST_H_

// Test helpers that run the built corvane.exe from its bundle as a user
// would, each run in fresh folders:
//
//   RunFolder folder("script");           // work/ and local/, both new
//   CorvaneRun run(BundleDirectory(), folder, {"--script=..."});
//   ASSERT_TRUE(run.started()) << run.start_error();
//   ASSERT_TRUE(run.WaitForExit());
//   EXPECT_EQ(run.exit_code(), 0u);
//   std::vector<std::string> lines = run.OutLines();

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/unix_path_for_test.h"

namespace corvane_e2e {

namespace fs = std::filesystem;

// How long a child may take to reach a state before the test gives up on
// it. Only a hung child ever waits this long.
constexpr DWORD kGiveUpMilliseconds = 120000;

// The bundle the build laid out: <tree>/bundle.
fs::path BundleDirectory();

// Removes `folder` with everything in it (a link inside is removed, never
// followed), trying again for up to 5 s while something in it is busy (a
// program of a run that has just ended). What cannot be removed by then,
// such as a file another process keeps open, is left. True when nothing is
// left.
bool RemoveFolderOfEndedRuns(const fs::path& folder);

// A folder under the temporary folder, removed with everything in it when
// the object goes: `work` (the working directory of the runs) and `local`
// (the local application data folder of processes started while the object
// lives). The prefix names that folder "%CORVANE_LOCAL_APPDATA%"
// (scripts/lib/wine.sh), which each process expands from its own
// environment: the object sets the variable in this process's environment,
// which the runs inherit, so the prefix's registry is never changed and
// other test programs running at the same time keep their own folder. One
// RunFolder at a time per test process.
class RunFolder {
 public:
  explicit RunFolder(const std::string& name);
  ~RunFolder();

  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const fs::path& root() const { return root_; }
  fs::path work() const { return root_ / "work"; }
  fs::path local() const { return root_ / "local"; }
  fs::path heartbeat_folder() const { return local() / "firebase-heartbeat"; }
  // ERROR_SUCCESS when the runs get `local` as their local application
  // data folder; else the error code of reading the prefix's setting
  // (ERROR_INVALID_DATA when the prefix does not name the variable) or of
  // setting the variable.
  LSTATUS redirect_status() const { return redirect_status_; }

 private:
  fs::path root_;
  // The variable's value before, put back at the end.
  bool had_value_ = false;
  std::wstring value_;
  LSTATUS redirect_status_ = ERROR_SUCCESS;
};

// Where one run takes place: its working directory, and the files that
// receive its standard output and error. Several runs side by side share
// one RunFolder (one local application data folder) with a place each.
struct RunPlace {
  fs::path work;
  fs::path out;
  fs::path err;
};

// One run of corvane.exe from `bundle`, started in `folder`'s working
// directory with `arguments` (UTF-8). Standard output and error go to files
// in the folder's root, so a child that writes a lot never blocks.
// `report` makes the stand-in application describe what it gets. The child
// is killed if it is still running when the object goes.
//
// Runs of one bundle in one session would hand their arguments to the
// first of them (one copy per user): each run is therefore started with
// "--new-instance" first, which the host takes out, unless it is
// `single_instance`.
class CorvaneRun {
 public:
  CorvaneRun(const fs::path& bundle, const RunFolder& folder,
             const std::vector<std::string>& arguments, bool report = false);
  // The same in `place`, whose folders must exist. A `suspended` child
  // runs once Resume is called.
  CorvaneRun(const fs::path& bundle, const RunPlace& place,
             const std::vector<std::string>& arguments, bool report = false,
             bool suspended = false, bool single_instance = false);
  ~CorvaneRun();

  CorvaneRun(const CorvaneRun&) = delete;
  CorvaneRun& operator=(const CorvaneRun&) = delete;

  bool started() const { return started_; }
  // GetLastError() of a failed start.
  DWORD start_error() const { return start_error_; }

  // The child's visible top-level window, once it has one; null when the
  // child ended or showed none in time.
  HWND WaitForVisibleWindow();
  // Waits until standard output holds a line equal to `line`; false when
  // the child ended or the time was up first.
  bool WaitForOutLine(const std::string& line);
  // Waits for the end; false if the child hung.
  bool WaitForExit(DWORD milliseconds = kGiveUpMilliseconds);

  // Lets a child started suspended run; its run time counts from here.
  // Returns false (the error in `*error`) when it cannot.
  bool Resume(DWORD* error);
  // The child's process id; 0 when it did not start.
  DWORD process_id() const { return process_.dwProcessId; }
  // Whether the child is still running.
  bool running() const;

  DWORD exit_code() const { return exit_code_; }
  // Milliseconds from the start to the end seen by WaitForExit.
  ULONGLONG run_milliseconds() const { return run_milliseconds_; }
  std::string out() const;
  std::string err() const;
  std::vector<std::string> OutLines() const;
  std::vector<std::string> ErrLines() const;

 private:
  PROCESS_INFORMATION process_ = {};
  bool started_ = false;
  DWORD start_error_ = 0;
  DWORD exit_code_ = STILL_ACTIVE;
  ULONGLONG started_at_ = 0;
  ULONGLONG run_milliseconds_ = 0;
  fs::path out_path_;
  fs::path err_path_;
};

// Ends the process `process_id` as a user does from a console, with
// Wine's `taskkill.exe /F /PID <id>`, and waits for taskkill's end. Returns
// taskkill's exit code, or -1 (the reason in `output`) when it could not be
// run or did not end in time.
int ForceEndWithTaskkill(DWORD process_id, std::string* output);

// The lines of a text (a line end is "\n" or "\r\n"; a last line without
// an end counts).
std::vector<std::string> SplitLines(const std::string& text);

std::string ReadFileBytes(const fs::path& path);
bool WriteFileBytes(const fs::path& path, const std::string& bytes);

// Sets a file's creation, access and write times `seconds` into the past;
// false, with the error code in `error`, when it cannot.
bool SetTimesBack(const fs::path& path, int seconds, DWORD* error);

// Runs a program of the Linux side (Wine starts Unix executables too) with
// `arguments` and waits for its end. Returns its exit code, with its
// standard output and error in `output`, or -1 (the reason in `output`)
// when it could not be run or did not end in time.
int RunUnixProgram(const std::string& program,
                   const std::vector<std::string>& arguments,
                   std::string* output);

// Today's date in UTC, "%Y-%m-%d", as the program writes it in heartbeat
// files.
std::string TodayUtc();

}  // namespace corvane_e2e

#endif  // E2E_CORVANE_RUN_FOR_TEST_H_
