// Runs the built corvane.exe from the bundle as a child process: what a user
// sees when starting the program.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "shell/scoped_registry_value.h"
#include "standins/plugins/standin_plugins.h"

namespace {

namespace fs = std::filesystem;

constexpr wchar_t kTraceVariable[] = L"CORVANE_TRACE_STARTUP";

// How long a child may take to reach a state before the test gives up on it.
// Only a hung child ever waits this long.
constexpr DWORD kGiveUpMilliseconds = 60000;

// The test's own copy of the bundle, beside this program; <tree>/bundle is
// rebuilt in place by every build of the bundle target, which may run while
// the tests do.
fs::path BundleDirectory() {
  wchar_t path[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, length)).parent_path() /
         L"process_test_bundle";
}

// Quotes one argument for CommandLineToArgvW (no quotes or backslashes in
// the arguments used here).
std::wstring Quote(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t") == std::wstring::npos)
    return argument;
  return L"\"" + argument + L"\"";
}

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(size, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        &wide[0], size);
  return wide;
}

// Reads a child's pipe to its end on a thread of its own while the child
// runs: a child that writes more than the pipe holds would block otherwise.
// Owns the pipe's reading end.
class PipeReader {
 public:
  PipeReader() = default;
  ~PipeReader() {
    Finish();
    if (pipe_) ::CloseHandle(pipe_);
  }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // Starts reading `pipe`, which this object then owns.
  void Start(HANDLE pipe) {
    pipe_ = pipe;
    thread_ = std::thread([this] {
      char buffer[4096];
      DWORD read = 0;
      while (::ReadFile(pipe_, buffer, sizeof(buffer), &read, nullptr) &&
             read) {
        text_.append(buffer, read);
      }
    });
  }

  // Waits for the pipe's end (every writer closed it) and returns all read.
  const std::string& Finish() {
    if (thread_.joinable()) thread_.join();
    return text_;
  }

 private:
  HANDLE pipe_ = nullptr;
  std::thread thread_;
  std::string text_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// One corvane.exe run with its standard output and error collected.
class Child {
 public:
  // Starts `directory`\corvane.exe with UTF-8 `arguments`, in
  // `working_directory` (default: `directory`); `report` makes the stand-in
  // application describe what it gets; a `trace_file` turns the start-up
  // trace on.
  Child(const fs::path& directory, const std::vector<std::string>& arguments,
        bool report, const fs::path& trace_file = fs::path(),
        const fs::path& working_directory = fs::path()) {
    std::wstring exe = (directory / L"corvane.exe").wstring();
    // One child may still be ending when the next starts, which would then
    // hand its arguments over to it (one copy per user); the host takes the
    // switch out.
    std::wstring command_line = Quote(exe) + L" --new-instance";
    for (const std::string& argument : arguments) {
      command_line += L" " + Quote(Utf8ToWide(argument));
    }
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE out_read = nullptr;
    HANDLE err_read = nullptr;
    HANDLE out_write = nullptr;
    HANDLE err_write = nullptr;
    if (!::CreatePipe(&out_read, &out_write, &inherit, 0)) {
      Fail("CreatePipe");
      return;
    }
    out_.Start(out_read);
    if (!::CreatePipe(&err_read, &err_write, &inherit, 0)) {
      Fail("CreatePipe");
      ::CloseHandle(out_write);
      return;
    }
    err_.Start(err_read);
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    ::SetEnvironmentVariableW(L"CORVANE_APP_REPORT", report ? L"1" : nullptr);
    ::SetEnvironmentVariableW(
        kTraceVariable, trace_file.empty() ? nullptr : trace_file.c_str());
    started_ = ::CreateProcessW(
        exe.c_str(), &command_line[0], nullptr, nullptr, TRUE, 0, nullptr,
        (working_directory.empty() ? directory : working_directory)
            .wstring()
            .c_str(),
        &startup, &process_);
    if (!started_) Fail("CreateProcessW");
    ::SetEnvironmentVariableW(L"CORVANE_APP_REPORT", nullptr);
    ::SetEnvironmentVariableW(kTraceVariable, nullptr);
    ::CloseHandle(out_write);
    ::CloseHandle(err_write);
  }

  ~Child() {
    if (started_) {
      if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process_.hProcess, 99);
      }
      ::CloseHandle(process_.hProcess);
      ::CloseHandle(process_.hThread);
    }
  }

  bool started() const { return started_; }
  // Empty once started; else the call that failed and its error code.
  const std::string& start_failure() const { return start_failure_; }

  // The child's visible top-level window, once it has one; null when the
  // child ended or gave no window in time.
  HWND WaitForVisibleWindow() {
    for (DWORD waited = 0; waited < kGiveUpMilliseconds; waited += 20) {
      found_ = nullptr;
      ::EnumWindows(&Child::FindVisible, reinterpret_cast<LPARAM>(this));
      if (found_) return found_;
      if (::WaitForSingleObject(process_.hProcess, 20) == WAIT_OBJECT_0) {
        return nullptr;
      }
    }
    return nullptr;
  }

  // Waits for the end and collects the output; false if the child hung.
  bool WaitForExit() {
    if (::WaitForSingleObject(process_.hProcess, kGiveUpMilliseconds) !=
        WAIT_OBJECT_0) {
      return false;
    }
    ::GetExitCodeProcess(process_.hProcess, &exit_code_);
    out_.Finish();
    err_.Finish();
    return true;
  }

  DWORD exit_code() const { return exit_code_; }
  // All the child wrote, once WaitForExit returned true.
  const std::string& out() { return out_.Finish(); }
  const std::string& err() { return err_.Finish(); }

  // The thread that runs the child's window.
  static DWORD WindowThread(HWND window) {
    return ::GetWindowThreadProcessId(window, nullptr);
  }

 private:
  void Fail(const char* call) {
    start_failure_ = std::string(call) + " failed, error " +
                     std::to_string(::GetLastError());
  }

  static BOOL CALLBACK FindVisible(HWND window, LPARAM self_address) {
    auto* self = reinterpret_cast<Child*>(self_address);
    DWORD process_id = 0;
    ::GetWindowThreadProcessId(window, &process_id);
    if (process_id != self->process_.dwProcessId ||
        !::IsWindowVisible(window)) {
      return TRUE;
    }
    self->found_ = window;
    return FALSE;
  }

  PROCESS_INFORMATION process_ = {};
  bool started_ = false;
  std::string start_failure_;
  HWND found_ = nullptr;
  DWORD exit_code_ = 0;
  // Destroyed after the destructor's body has ended the child, so that
  // their reads end.
  PipeReader out_;
  PipeReader err_;
};

// A copy of the bundle in a fresh temporary folder, without the files
// named in `left_out`; removed again at the end.
class BundleCopy {
 public:
  explicit BundleCopy(const std::vector<fs::path>& left_out) {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    directory_ = fs::path(temp) / (L"corvane_bundle_" +
                                   std::to_wstring(::GetCurrentProcessId()));
    fs::remove_all(directory_);
    fs::copy(BundleDirectory(), directory_, fs::copy_options::recursive);
    for (const fs::path& name : left_out) {
      fs::remove_all(directory_ / name);
    }
  }
  ~BundleCopy() {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  const fs::path& directory() const { return directory_; }

 private:
  fs::path directory_;
};

// A file name in the temporary folder, free at the start and removed at the
// end.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::wstring& name) {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    path_ = fs::path(temp) /
            (std::to_wstring(::GetCurrentProcessId()) + L"_" + name);
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  ~TemporaryFile() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// One line of the start-up trace: "<microseconds> <thread> <event>[ <detail>]".
struct TraceLine {
  long long microseconds = 0;
  unsigned long thread = 0;
  std::string event;  // With its detail.
};

std::vector<TraceLine> ReadTrace(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<TraceLine> lines;
  std::stringstream content;
  content << file.rdbuf();
  for (const std::string& text : Lines(content.str())) {
    std::istringstream fields(text);
    TraceLine line;
    fields >> line.microseconds >> line.thread;
    std::getline(fields >> std::ws, line.event);
    EXPECT_FALSE(fields.fail() || line.event.empty()) << "line: " << text;
    lines.push_back(line);
  }
  return lines;
}

std::string Describe(const std::vector<std::string>& events) {
  std::string text;
  for (const std::string& event : events) text += event + "\n";
  return text;
}

// Whether `expected` appears in `events` in its order, others between.
bool InOrder(const std::vector<std::string>& expected,
             const std::vector<std::string>& events) {
  auto next = events.begin();
  for (const std::string& event : expected) {
    next = std::find(next, events.end(), event);
    if (next == events.end()) return false;
    ++next;
  }
  return true;
}

TEST(CorvaneProcessTest, WindowIsPlacedByDpiAndClosingItExitsZero) {
  struct Case {
    DWORD dpi;
    RECT outer;
  };
  const Case kCases[] = {
      {96, {10, 10, 10 + 1280, 10 + 720}},
      {120, {12, 12, 12 + 1600, 12 + 900}},
      {144, {15, 15, 15 + 1920, 15 + 1080}},
  };
  // Read by every process at its start.
  ScopedRegistryValue log_pixels(L"Control Panel\\Desktop", L"LogPixels");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dpi);
    if (c.dpi == 96) {
      ASSERT_TRUE(log_pixels.Delete());
    } else {
      ASSERT_TRUE(log_pixels.SetDword(c.dpi));
    }
    Child child(BundleDirectory(), {}, false);
    ASSERT_TRUE(child.started()) << child.start_failure();
    HWND window = child.WaitForVisibleWindow();
    ASSERT_NE(window, nullptr);
    wchar_t title[16] = {};
    ::GetWindowTextW(window, title, 16);
    EXPECT_STREQ(title, L"corvane");
    RECT outer;
    ::GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, c.outer.left);
    EXPECT_EQ(outer.top, c.outer.top);
    EXPECT_EQ(outer.right, c.outer.right);
    EXPECT_EQ(outer.bottom, c.outer.bottom);

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(child.WaitForExit());
    EXPECT_EQ(child.exit_code(), 0u);
    EXPECT_EQ(child.err(), "");
  }
}

TEST(CorvaneProcessTest, NoArgumentsReachTheApplicationAsNone) {
  Child child(BundleDirectory(), {}, true);
  ASSERT_TRUE(child.started()) << child.start_failure();
  HWND window = child.WaitForVisibleWindow();
  ASSERT_NE(window, nullptr);
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(child.WaitForExit());
  EXPECT_EQ(child.exit_code(), 0u);
  std::vector<std::string> lines = Lines(child.out());
  ASSERT_GE(lines.size(), 2u) << child.out();
  EXPECT_EQ(lines[0], "entrypoint ");  // The default entrypoint.
  EXPECT_EQ(lines[1], "argc 0");
}

TEST(CorvaneProcessTest, ArgumentsReachTheApplicationInUtf8AndOrder) {
  // The application closes the window itself after its first frame, once
  // every plugin has answered its ping.
  Child child(BundleDirectory(),
              {"gr\xC3\xBC\xC3\x9F"
               "e",
               "", "\xE6\xBC\xA2 \xE5\xAD\x97", "--close-after-first-frame",
               "\xF0\x9F\x90\xA6"},
              true);
  ASSERT_TRUE(child.started()) << child.start_failure();
  ASSERT_TRUE(child.WaitForExit());
  EXPECT_EQ(child.exit_code(), 0u);
  EXPECT_EQ(child.err(), "");

  std::vector<std::string> expected = {
      "entrypoint ",
      "argc 5",
      "arg 0 6772c3bcc39f65",
      "arg 1 ",
      "arg 2 e6bca220e5ad97",
      "arg 3 2d2d636c6f73652d61667465722d66697273742d6672616d65",
      "arg 4 f09f90a6",
  };
  // Each plugin library answers with the name it was registered under.
  for (const corvane_plugins::StandinPlugin& plugin :
       corvane_plugins::kStandinPlugins) {
    expected.push_back(std::string("ping ") + plugin.plugin_name + " " +
                       plugin.plugin_name);
  }
  // The application also reports its Firebase exchange; only its report
  // of what it was given and of the pings matters here.
  std::vector<std::string> report;
  for (const std::string& line : Lines(child.out())) {
    for (const char* prefix : {"entrypoint ", "argc ", "arg ", "ping "}) {
      if (line.rfind(prefix, 0) == 0) report.push_back(line);
    }
  }
  EXPECT_EQ(report, expected);
}

TEST(CorvaneProcessTest, FirstFrameBeforeTheCallbackStillShowsTheWindow) {
  // The application closes the window after a visible paint only, so the
  // process ends exactly when the window was shown.
  Child child(BundleDirectory(),
              {"--first-frame-in-main", "--close-after-first-frame"}, false);
  ASSERT_TRUE(child.started()) << child.start_failure();
  ASSERT_TRUE(child.WaitForExit());
  EXPECT_EQ(child.exit_code(), 0u);
}

TEST(CorvaneProcessTest, RefusedEngineExitsOneWithoutAWindow) {
  // Without data/ the engine cannot start the application.
  BundleCopy bundle({L"data"});
  Child child(bundle.directory(), {}, false);
  ASSERT_TRUE(child.started()) << child.start_failure();
  ASSERT_TRUE(child.WaitForExit());
  EXPECT_EQ(child.exit_code(), 1u);
  // The engine names what is missing; the shell adds exactly one line.
  std::vector<std::string> lines = Lines(child.err());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Failed to create view controller.");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.back()), 1)
      << child.err();
  EXPECT_EQ(child.out(), "");
}

TEST(CorvaneProcessTest, MissingPluginLibraryStopsTheStart) {
  BundleCopy bundle({L"printing_plugin.dll"});
  Child child(bundle.directory(), {}, false);
  ASSERT_TRUE(child.started()) << child.start_failure();
  ASSERT_TRUE(child.WaitForExit());
  EXPECT_EQ(child.exit_code(),
            static_cast<DWORD>(0xC0000135));  // DLL not found
  EXPECT_EQ(child.out(), "");
}

// A quit from outside the window's close (another process's WM_QUIT, to the
// thread or to the window) ends the loop while the window is open: the
// window and the engine still go as on a close, before COM does ("com-end"
// is traced by COM's own last CoUninitialize, wherever that is called).
TEST(CorvaneProcessTest, QuitFromOutsideTearsDownInOrder) {
  for (bool to_thread : {true, false}) {
    SCOPED_TRACE(to_thread ? "thread" : "window");
    TemporaryFile trace(L"quit_trace.txt");
    Child child(BundleDirectory(), {}, false, trace.path());
    ASSERT_TRUE(child.started()) << child.start_failure();
    HWND window = child.WaitForVisibleWindow();
    ASSERT_NE(window, nullptr);
    if (to_thread) {
      ASSERT_TRUE(
          ::PostThreadMessageW(Child::WindowThread(window), WM_QUIT, 3, 0))
          << ::GetLastError();
    } else {
      ASSERT_TRUE(::PostMessageW(window, WM_QUIT, 3, 0)) << ::GetLastError();
    }
    ASSERT_TRUE(child.WaitForExit());
    EXPECT_EQ(child.exit_code(), 0u);
    EXPECT_EQ(child.err(), "");

    std::vector<std::string> events;
    for (const TraceLine& line : ReadTrace(trace.path())) {
      events.push_back(line.event);
    }
    EXPECT_TRUE(InOrder({"loop", "loop-end", "engine-shutdown begin",
                         "engine-destroyed", "window-destroyed", "com-end"},
                        events))
        << Describe(events);
  }
}

// A DLL that a plugin loads by bare name is taken from the bundle only: not
// from the folder the program was started in, nor from a PATH folder.
TEST(CorvaneProcessTest, BareNameDllsComeFromTheBundleOnly) {
  wchar_t self[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const fs::path helper = fs::path(std::wstring(self, length)).parent_path() /
                          L"process_test_helper" / L"corvane_test_helper.dll";
  ASSERT_TRUE(fs::exists(helper)) << helper.u8string();
  BundleCopy bundle({});
  const fs::path planted = bundle.directory().parent_path() /
                           (bundle.directory().filename().wstring() + L"_cwd");
  const fs::path on_path = bundle.directory().parent_path() /
                           (bundle.directory().filename().wstring() + L"_path");
  enum class Place { kCurrentFolder, kPathFolder, kBundle };
  for (Place place :
       {Place::kCurrentFolder, Place::kPathFolder, Place::kBundle}) {
    SCOPED_TRACE(static_cast<int>(place));
    for (const fs::path& folder : {planted, on_path}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    fs::remove(bundle.directory() / helper.filename());
    const fs::path target = place == Place::kCurrentFolder ? planted
                            : place == Place::kPathFolder  ? on_path
                                                           : bundle.directory();
    fs::copy_file(helper, target / helper.filename());

    wchar_t saved_path[32767];
    DWORD saved_length = ::GetEnvironmentVariableW(L"PATH", saved_path, 32767);
    ASSERT_GT(saved_length, 0u) << ::GetLastError();
    ASSERT_TRUE(::SetEnvironmentVariableW(
        L"PATH", (on_path.wstring() + L";" + saved_path).c_str()))
        << ::GetLastError();
    ASSERT_TRUE(::SetEnvironmentVariableW(L"CORVANE_TEST_HELPER_PLUGIN",
                                          L"PrintingPlugin"))
        << ::GetLastError();
    Child child(bundle.directory(), {"--close-after-first-frame"}, false,
                fs::path(), planted);
    ::SetEnvironmentVariableW(L"PATH", saved_path);
    ::SetEnvironmentVariableW(L"CORVANE_TEST_HELPER_PLUGIN", nullptr);
    ASSERT_TRUE(child.started()) << child.start_failure();
    ASSERT_TRUE(child.WaitForExit());
    EXPECT_EQ(child.exit_code(), 0u);

    std::vector<std::string> helper_lines;
    for (const std::string& line : Lines(child.out())) {
      if (line.rfind("helper ", 0) == 0) helper_lines.push_back(line);
    }
    const std::string expected =
        place == Place::kBundle
            ? "helper " + (bundle.directory() / helper.filename()).u8string()
            : "helper not loaded, error 126";  // ERROR_MOD_NOT_FOUND
    EXPECT_EQ(helper_lines, std::vector<std::string>{expected});
  }
  for (const fs::path& folder : {planted, on_path}) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
}

// A child that writes far more than a pipe holds (here: the report of a
// long argument, in hexadecimal) runs to its end.
TEST(CorvaneProcessTest, OutputBeyondThePipesSizeIsReadWhileTheChildRuns) {
  std::string long_argument;
  for (int i = 0; i < 16000; ++i) long_argument += "\xE6\xBC\xA2";
  Child child(BundleDirectory(), {"--close-after-first-frame", long_argument},
              true);
  ASSERT_TRUE(child.started()) << child.start_failure();
  ASSERT_TRUE(child.WaitForExit()) << "the child hung";
  EXPECT_EQ(child.exit_code(), 0u);
  std::string expected = "arg 1 ";
  for (int i = 0; i < 16000; ++i) expected += "e6bca2";
  const std::vector<std::string> lines = Lines(child.out());
  EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
  EXPECT_GT(child.out().size(), 96000u);
}

TEST(CorvaneProcessTest, StartupTraceFollowsTheStartUpOrder) {
  TemporaryFile trace(L"startup_trace.txt");
  Child child(BundleDirectory(), {"--close-after-first-frame"}, false,
              trace.path());
  ASSERT_TRUE(child.started()) << child.start_failure();
  ASSERT_TRUE(child.WaitForExit());
  EXPECT_EQ(child.exit_code(), 0u);

  // The executable, the engine and the application share the file.
  std::vector<TraceLine> lines = ReadTrace(trace.path());
  ASSERT_FALSE(lines.empty()) << "no trace in " << trace.path().u8string();
  // The crash handler comes first, on the main thread.
  ASSERT_EQ(lines[0].event, "crash-handler begin");
  const unsigned long main_thread = lines[0].thread;
  std::vector<std::string> main_events;
  for (const TraceLine& line : lines) {
    if (line.thread == main_thread) main_events.push_back(line.event);
    // Wall-clock time after 2020, not a count from the process start.
    EXPECT_GT(line.microseconds, 1577836800000000LL) << line.event;
  }
  // The steps before and after the plugins' registrations.
  std::vector<std::string> main_thread_order = {
      "crash-handler begin",
      "crash-handler end",
      "main",
      "console",
      "launch",
      "com",
      "window",
      "engine-create begin",
      "engine-create end",
      "view-controller",
  };
  const std::vector<std::string> after_plugins = {
      "plugins",
      "content-attached",
      "on-create-end",
      "loop",
      "engine-frame",
      "show",
      "initialize-app begin",
      "app-created",
      "app-close",
      "engine-shutdown begin",
      "engine-destroyed",
      "loop-end",
      "window-destroyed",
      "com-end",
  };
  for (const char* name : corvane_plugins::kRegisteredPluginNames) {
    main_thread_order.push_back(std::string("plugin ") + name);
  }
  main_thread_order.insert(main_thread_order.end(), after_plugins.begin(),
                           after_plugins.end());

  EXPECT_TRUE(InOrder(main_thread_order, main_events)) << Describe(main_events);
  // The app's heartbeat is recorded on a thread of its own (the process
  // may end before that thread has run, when the day is on file already),
  // and so is the crash dump writer's start.
  for (const std::string& event : main_events) {
    EXPECT_EQ(event.rfind("heartbeat", 0), std::string::npos) << event;
    EXPECT_NE(event, "crash-writer-ready");
  }
}

TEST(CorvaneProcessTest, FillAndCloseOnlyShowsAndClosesTheWindow) {
  TemporaryFile trace(L"fill_trace.txt");
  Child child(BundleDirectory(), {"--fill-and-close"}, false, trace.path());
  ASSERT_TRUE(child.started()) << child.start_failure();
  ASSERT_TRUE(child.WaitForExit());
  EXPECT_EQ(child.exit_code(), 0u);
  EXPECT_EQ(child.out(), "");
  EXPECT_EQ(child.err(), "");

  std::vector<std::string> events;
  for (const TraceLine& line : ReadTrace(trace.path())) {
    events.push_back(line.event);
  }
  EXPECT_TRUE(InOrder({"plugins", "show", "app-paint", "app-close", "loop-end"},
                      events))
      << Describe(events);
  // No Firebase exchange, no heartbeat.
  for (const std::string& event : events) {
    EXPECT_EQ(event.rfind("app-send", 0), std::string::npos) << event;
    EXPECT_EQ(event.rfind("heartbeat", 0), std::string::npos) << event;
  }
}

}  // namespace
