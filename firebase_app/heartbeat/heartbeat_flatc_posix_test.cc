// Decodes files written by HeartbeatStorage with flatc, against the schema,
// so that the file format is checked by a reader other than our own.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "firebase_app/heartbeat/heartbeat_folder_for_test.h"
#include "firebase_app/heartbeat/heartbeat_storage.h"
#include "firebase_app/logger.h"
#include "firebase_app/temp_dir_for_test.h"
#include "gtest/gtest.h"

namespace firebase {
namespace heartbeat {
namespace {

// JSON text without the blanks and line breaks outside its strings.
std::string Compact(const std::string& json) {
  std::string result;
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (in_string) {
      result += c;
      if (c == '\\' && i + 1 < json.size()) {
        result += json[++i];
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
      result += c;
    } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      result += c;
    }
  }
  return result;
}

// The JSON that flatc makes of `file`, compacted.
std::string DecodeWithFlatc(const std::filesystem::path& file) {
  ScopedTempDir output;
  const std::string command = std::string("\"") + CORVANE_FLATC +
                              "\" --json --strict-json --raw-binary -o \"" +
                              output.path().string() + "\" \"" + HEARTBEAT_FBS +
                              "\" -- \"" + file.string() + "\"";
  int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << command;
  return Compact(HeartbeatFolderForTest::ReadBytes(
      output.path() / (file.filename().string() + ".json")));
}

TEST(HeartbeatFlatcTest, FlatcDecodesTheWrittenFile) {
  HeartbeatFolderForTest folder;
  Logger logger(SystemLogger::Get());
  HeartbeatStorage storage("x", logger, folder.directory_name());
  const struct {
    HeartbeatLog record;
    const char* json;
  } cases[] = {
      {{"2025-03-07",
        {{"test-agent/1 other/2", {"2025-03-01", "2025-03-07"}},
         {"test-agent/0", {"2025-02-28"}}}},
       R"({"last_logged_date":"2025-03-07","heartbeats":[)"
       R"({"agent":"test-agent/0","dates":["2025-02-28"]},)"
       R"({"agent":"test-agent/1 other/2","dates":["2025-03-01","2025-03-07"]}]})"},
      // Empty texts and lists are written too, not left out.
      {{"", {{"", {}}}},
       R"({"last_logged_date":"","heartbeats":[{"agent":"","dates":[]}]})"},
      {{}, R"({"last_logged_date":"","heartbeats":[]})"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(storage.Write(c.record));
    EXPECT_EQ(DecodeWithFlatc(folder.File("x")), c.json);
  }
}

}  // namespace
}  // namespace heartbeat
}  // namespace firebase
