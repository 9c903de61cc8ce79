// The harness that every end-to-end suite runs its programs with.

#include "e2e/corvane_run_for_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace corvane_e2e {
namespace {

// Ends the test program when the scope it guards takes longer than a
// minute: a hang fails at once instead of at the suite's time limit.
class HangGuard {
 public:
  explicit HangGuard(const char* what)
      : thread_([this, what] {
          for (int i = 0; i < 600 && !done_; ++i) ::Sleep(100);
          if (!done_) {
            std::printf("FAILED: %s still runs after 60 s\n", what);
            std::fflush(stdout);
            std::_Exit(1);
          }
        }) {}
  ~HangGuard() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A run folder with a file that another process keeps open (what a crash
// handler stuck in Wine's start-up does with its run's output file) goes as
// far as it can, and its removal ends: it used to retry that one file for
// ever and hang the suite.
TEST(RunFolderTest, RemovalEndsWhenAFileIsHeldOpen) {
  fs::path root;
  HANDLE held = INVALID_HANDLE_VALUE;
  {
    HangGuard guard("the run folder's removal");
    RunFolder folder("held-open");
    root = folder.root();
    fs::create_directories(folder.work() / "deeper");
    ASSERT_TRUE(
        WriteFileBytes(folder.work() / "deeper" / "free.txt", "example\n"));
    ASSERT_TRUE(WriteFileBytes(folder.local() / "free.txt", "example\n"));
    // Shared as a run's output file is: a delete then only marks it, and it
    // stays in its folder until the handle is closed.
    held =
        ::CreateFileW((folder.work() / L"held.txt").c_str(), GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << "error " << ::GetLastError();
  }
  std::error_code error;
  EXPECT_TRUE(fs::exists(root / "work", error)) << error.message();
  EXPECT_FALSE(fs::exists(root / "work" / "deeper", error)) << error.message();
  EXPECT_FALSE(fs::exists(root / "local", error)) << error.message();
  ::CloseHandle(held);
  EXPECT_TRUE(RemoveFolderOfEndedRuns(root));
  EXPECT_FALSE(fs::exists(root));
}

}  // namespace
}  // namespace corvane_e2e
