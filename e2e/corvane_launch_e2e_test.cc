// One copy per user, from outside: corvane.exe started from copies of its
// bundle (each copy an install of its own, so that no other test's runs of
// the tree's bundle meet these), the stand-in application printing the
// arguments the host's launch API gives it:
//   initial arguments: [...]        the start that made this copy
//   initial arguments again: [...]  a second ask, which must be empty
//   arguments handed over: [...]    each later start
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/corvane_run_for_test.h"
#include "e2e/launch_for_test.h"
#include "gtest/gtest.h"

namespace corvane_e2e {
namespace {

// Later starts give up after 5 s; a hung one is watched up to this long.
constexpr ULONGLONG kGiveUpBoundMilliseconds = 30000;

RunPlace NewPlace(const RunFolder& folder, const std::string& name) {
  fs::path root = folder.root() / fs::u8path(name);
  fs::create_directories(root / "work");
  return RunPlace{root / "work", root / "stdout.txt", root / "stderr.txt"};
}

// A run of the install `bundle` as a user starts it (one copy per user).
std::unique_ptr<CorvaneRun> Start(const fs::path& bundle, const RunPlace& place,
                                  const std::vector<std::string>& arguments) {
  return std::make_unique<CorvaneRun>(bundle, place, arguments, false, false,
                                      true);
}

size_t Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

size_t CountStartingWith(const std::vector<std::string>& lines,
                         const std::string& prefix) {
  return static_cast<size_t>(std::count_if(
      lines.begin(), lines.end(),
      [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

BOOL CALLBACK CountVisible(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<std::pair<DWORD, int>*>(context);
  DWORD process_id = 0;
  ::GetWindowThreadProcessId(window, &process_id);
  if (process_id == search->first && ::IsWindowVisible(window)) {
    ++search->second;
  }
  return TRUE;
}

int VisibleWindows(DWORD process_id) {
  std::pair<DWORD, int> search(process_id, 0);
  ::EnumWindows(&CountVisible, reinterpret_cast<LPARAM>(&search));
  return search.second;
}

void Close(CorvaneRun& run) {
  HWND window = run.WaitForVisibleWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(::PostMessageW(window, WM_CLOSE, 0, 0)) << ::GetLastError();
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.exit_code(), 0u) << run.err();
}

class CorvaneLaunchE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(folder_.redirect_status(), ERROR_SUCCESS);
    std::string error;
    ASSERT_TRUE(CopyBundle(BundleDirectory(), install_a_, &error)) << error;
  }

  // Holds this install's mutex and publishes `window` of `process_id` as
  // its first copy, then starts it once more with `argument`: that start
  // must give up with exit code 1, no window and `line` alone on standard
  // error.
  void ExpectLaterStartGivesUp(DWORD process_id, HWND window,
                               const std::string& argument,
                               const std::string& line) {
    HANDLE mutex =
        ::CreateMutexW(nullptr, TRUE, InstanceMutexName(install_a_).c_str());
    DWORD mutex_error = ::GetLastError();
    ASSERT_NE(mutex, nullptr) << mutex_error;
    EXPECT_NE(mutex_error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    Publication publication;
    publication.process_id = process_id;
    publication.window = window;
    publication.key = std::string(16, '\x11');
    DWORD error = 0;
    HANDLE section = Publish(install_a_, publication, &error);
    ASSERT_NE(section, nullptr) << error;

    auto later = Start(install_a_, NewPlace(folder_, "later"), {argument});
    EXPECT_EQ(later->WaitForVisibleWindow(), nullptr);
    ASSERT_TRUE(later->WaitForExit(kGiveUpBoundMilliseconds));
    EXPECT_EQ(later->exit_code(), 1u);
    EXPECT_EQ(later->ErrLines(), std::vector<std::string>{line});
    ::CloseHandle(section);
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
  }

  RunFolder folder_{"launch"};
  fs::path install_a_ = folder_.root() / "install-a";
};

TEST_F(CorvaneLaunchE2eTest, ColdStartWithALinkThenASecondStartInOneWindow) {
  auto first =
      Start(install_a_, NewPlace(folder_, "first"), {"corvane://example/path"});
  ASSERT_TRUE(first->started()) << "error " << first->start_error();
  ASSERT_TRUE(first->WaitForOutLine("summary shown")) << first->out();
  // The link of the cold start reaches the application once.
  ASSERT_TRUE(first->WaitForOutLine("initial arguments again: []"))
      << first->out();
  std::vector<std::string> lines = first->OutLines();
  EXPECT_EQ(Count(lines, "initial arguments: [\"corvane://example/path\"]"), 1u)
      << first->out();
  EXPECT_EQ(CountStartingWith(lines, "arguments handed over: "), 0u);
  // Minimised by the user; the hand-over restores it.
  HWND window = first->WaitForVisibleWindow();
  ASSERT_NE(window, nullptr);
  ::ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(::IsIconic(window));

  auto second = Start(install_a_, NewPlace(folder_, "second"),
                      {"--from-second", "corvane://example/second"});
  ASSERT_TRUE(second->started()) << "error " << second->start_error();
  // It never shows a window: the wait ends with the process.
  EXPECT_EQ(second->WaitForVisibleWindow(), nullptr);
  ASSERT_TRUE(second->WaitForExit());
  EXPECT_EQ(second->exit_code(), 0u);
  EXPECT_EQ(second->out(), "");
  EXPECT_EQ(second->err(), "");
  EXPECT_TRUE(
      first->WaitForOutLine("arguments handed over: [\"--from-second\", "
                            "\"corvane://example/second\"]"))
      << first->out();
  EXPECT_EQ(VisibleWindows(first->process_id()), 1);
  EXPECT_FALSE(::IsIconic(window));
  std::printf("second start: exit %lu after %llu ms\n",
              static_cast<unsigned long>(second->exit_code()),
              static_cast<unsigned long long>(second->run_milliseconds()));
  Close(*first);
  EXPECT_EQ(CountStartingWith(first->OutLines(), "arguments handed over: "),
            1u);
}

TEST_F(CorvaneLaunchE2eTest, TwoInstallFoldersDoNotSeeEachOther) {
  const fs::path install_b = folder_.root() / "install-b";
  std::string error;
  ASSERT_TRUE(CopyBundle(BundleDirectory(), install_b, &error)) << error;
  auto a = Start(install_a_, NewPlace(folder_, "a"), {"--in-a"});
  ASSERT_TRUE(a->WaitForOutLine("summary shown")) << a->out();
  auto b = Start(install_b, NewPlace(folder_, "b"), {"--in-b"});
  // The other install's start is a first copy of its own.
  ASSERT_TRUE(b->WaitForOutLine("summary shown")) << b->out() << b->err();
  EXPECT_TRUE(b->WaitForOutLine("initial arguments: [\"--in-b\"]"));
  // A later start of b reaches b, and a hears nothing.
  auto b2 = Start(install_b, NewPlace(folder_, "b2"), {"--again-b"});
  ASSERT_TRUE(b2->WaitForExit());
  EXPECT_EQ(b2->exit_code(), 0u) << b2->err();
  EXPECT_TRUE(b->WaitForOutLine("arguments handed over: [\"--again-b\"]"))
      << b->out();
  Close(*b);
  Close(*a);
  EXPECT_EQ(CountStartingWith(a->OutLines(), "arguments handed over: "), 0u)
      << a->out();
}

TEST_F(CorvaneLaunchE2eTest, NewInstanceStartsAnotherCopy) {
  auto first = Start(install_a_, NewPlace(folder_, "first"), {});
  ASSERT_TRUE(first->WaitForOutLine("summary shown")) << first->out();
  auto other = Start(install_a_, NewPlace(folder_, "other"),
                     {"--new-instance", "--in-other"});
  ASSERT_TRUE(other->WaitForOutLine("summary shown")) << other->out();
  // The host takes the switch out.
  EXPECT_TRUE(other->WaitForOutLine("initial arguments: [\"--in-other\"]"))
      << other->out();
  Close(*other);
  Close(*first);
  EXPECT_EQ(CountStartingWith(first->OutLines(), "arguments handed over: "),
            0u);
}

TEST_F(CorvaneLaunchE2eTest, HungFirstCopyMakesTheLaterStartGiveUp) {
  auto first = Start(install_a_, NewPlace(folder_, "hung"), {"--hang=60000"});
  ASSERT_TRUE(first->WaitForOutLine("hanging for 60000 ms")) << first->out();
  auto second = Start(install_a_, NewPlace(folder_, "second"), {"--late"});
  EXPECT_EQ(second->WaitForVisibleWindow(), nullptr);
  ASSERT_TRUE(second->WaitForExit(kGiveUpBoundMilliseconds));
  EXPECT_EQ(second->exit_code(), 1u);
  EXPECT_EQ(second->ErrLines(),
            std::vector<std::string>{
                "corvane: another copy is running, but the running copy does "
                "not answer; giving up"});
  EXPECT_GE(second->run_milliseconds(), 4000u);
  std::printf("later start beside a hung copy: exit %lu after %llu ms\n",
              static_cast<unsigned long>(second->exit_code()),
              static_cast<unsigned long long>(second->run_milliseconds()));
}

// A copy that takes no hand-over (started with --new-instance), published
// as the first copy by the test, which holds the mutex: it refuses the
// arguments, and the later start says so and ends with 1 rather than
// ending as if they had been handed over.
TEST_F(CorvaneLaunchE2eTest, RefusedHandOverEndsTheLaterStartWithOne) {
  auto refusing =
      Start(install_a_, NewPlace(folder_, "refusing"), {"--new-instance"});
  ASSERT_TRUE(refusing->WaitForOutLine("summary shown")) << refusing->out();
  HWND window = refusing->WaitForVisibleWindow();
  ASSERT_NE(window, nullptr);
  ExpectLaterStartGivesUp(refusing->process_id(), window, "--refused",
                          "corvane: another copy is running, but the running "
                          "copy refused the arguments; giving up");
  Close(*refusing);
  EXPECT_EQ(CountStartingWith(refusing->OutLines(), "arguments handed over: "),
            0u);
}

// A helper beside the program, here a copy of corvane.exe named as the
// crash handler is, which shows a window, started by hand and published as
// if it were the first copy (the test holds the mutex): a later start never
// hands it anything and gives up as it would with no first copy.
TEST_F(CorvaneLaunchE2eTest, CrashHandlerIsNeverTakenForTheFirstCopy) {
  const fs::path helper = install_a_ / "corvane_crash_handler.exe";
  // In place of the real handler: a program that shows a window (a copy of
  // corvane.exe would start a crash handler of its own: itself).
  fs::copy_file(
      BundleDirectory().parent_path() / L"e2e" / L"visible_window_for_test.exe",
      helper, fs::copy_options::overwrite_existing);
  const RunPlace place = NewPlace(folder_, "helper");
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE out = ::CreateFileW(place.out.wstring().c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE) << ::GetLastError();
  std::wstring command_line = L"\"" + helper.wstring() + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process = {};
  BOOL started = ::CreateProcessW(
      helper.wstring().c_str(), &command_line[0], nullptr, nullptr, TRUE, 0,
      nullptr, place.work.wstring().c_str(), &startup, &process);
  DWORD start_error = ::GetLastError();
  ::CloseHandle(out);
  ASSERT_TRUE(started) << start_error;
  HWND helper_window = nullptr;
  for (int i = 0; i < 6000 && !helper_window; ++i) {
    std::pair<DWORD, HWND> search(process.dwProcessId, nullptr);
    ::EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
          auto* found = reinterpret_cast<std::pair<DWORD, HWND>*>(context);
          DWORD process_id = 0;
          ::GetWindowThreadProcessId(window, &process_id);
          if (process_id != found->first || !::IsWindowVisible(window)) {
            return TRUE;
          }
          found->second = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    helper_window = search.second;
    if (!helper_window) ::Sleep(20);
  }
  ASSERT_NE(helper_window, nullptr);

  ExpectLaterStartGivesUp(process.dwProcessId, helper_window, "--to-nobody",
                          "corvane: another copy is running, but the running "
                          "copy shows no window; giving up");

  ::PostMessageW(helper_window, WM_CLOSE, 0, 0);
  EXPECT_EQ(::WaitForSingleObject(process.hProcess, 60000),
            static_cast<DWORD>(WAIT_OBJECT_0));
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  std::string helper_out = ReadFileBytes(place.out);
  // Nothing reached it, taken or dropped.
  EXPECT_EQ(helper_out.find("arguments handed over"), std::string::npos)
      << helper_out;
  EXPECT_EQ(helper_out.find("hand-over dropped"), std::string::npos)
      << helper_out;
}

}  // namespace
}  // namespace corvane_e2e
