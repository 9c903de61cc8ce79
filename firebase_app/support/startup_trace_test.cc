/*
 * Checks that trace lines appended by several threads through one open file all arrive intact
 * behind the text already there. The test seeds a file, names it in an environment variable, lets
 * the threads write, then reads the file back and counts distinct lines.
 */
#include "firebase_app/support/startup_trace.h"

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "firebase_app/environment_for_test.h"
#include "firebase_app/temp_dir_for_test.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

constexpr char kVariable[] = "CORVANE_TEST_STARTUP_TRACE";

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as written, without newline translation.
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// Several writers append to one file at once, as the images of corvane.exe
// do (each image has its own handle; threads share one): every line stays
// whole, after what the file held before.
TEST(StartupTraceTest, LinesWrittenAtOnceStayWholeAndAppended) {
  ScopedTempDir dir;
  const std::filesystem::path path =
      dir.WriteFile("trace.txt", "1766000000000000 1 earlier-run\n");
  const std::string path_text = path.u8string();
  ScopedEnvironmentVariableForTest variable(kVariable, path_text.c_str());
  ASSERT_TRUE(internal::OpenStartupTraceFile(kVariable)) << path_text;

  constexpr int kThreads = 4;
  constexpr int kLines = 2000;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        // Thread number and counter make each line unique, so a repeated line is an error.
        const std::string line = "1766000000000000 " + std::to_string(t) +
                                 " heartbeat-task begin-" + std::to_string(i) +
                                 "\n";
        internal::WriteStartupTraceLine(line.data(),
                                        static_cast<int>(line.size()));
      }
    });
  }
  // The writers share the open file, so all must finish before it is closed.
  for (std::thread& writer : writers) writer.join();
  internal::CloseStartupTraceFile();

  std::istringstream content(ReadFile(path));
  std::string line;
  ASSERT_TRUE(std::getline(content, line));
  EXPECT_EQ(line, "1766000000000000 1 earlier-run");
  std::set<std::string> seen;
  int torn = 0;
  while (std::getline(content, line)) {
    if (line.rfind("1766000000000000 ", 0) != 0 || !seen.insert(line).second) {
      // Only the first five bad lines are printed; the counter still takes them all.
      if (++torn <= 5) ADD_FAILURE() << "torn line: " << line;
    }
  }
  EXPECT_EQ(torn, 0);
  // Lost lines leave no torn text behind; only the count, 4 * 2000 = 8000, reveals them.
  EXPECT_EQ(seen.size(), size_t{kThreads * kLines});
}

}  // namespace
}  // namespace firebase
