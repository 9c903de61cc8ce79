#include "firebase_app/heartbeat/heartbeat_storage.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "firebase_app/heartbeat/atomic_file.h"
#include "firebase_app/heartbeat/date_provider.h"
#include "firebase_app/heartbeat/heartbeat_folder_for_test.h"
#include "firebase_app/log_capture_for_test.h"
#include "firebase_app/logger.h"
#include "flatbuffers/flatbuffers.h"
#include "gtest/gtest.h"

namespace firebase {
namespace heartbeat {
namespace {

using Entry = ScopedLogCapture::Entry;

HeartbeatLog SampleLog() {
  HeartbeatLog log;
  log.last_logged_date = "2025-03-07";
  log.heartbeats["test-agent/1 other/2"] = {"2025-03-01", "2025-03-07"};
  log.heartbeats["test-agent/0"] = {"2025-02-28"};
  return log;
}

HeartbeatLog OtherLog() {
  HeartbeatLog log;
  log.last_logged_date = "2025-03-08";
  log.heartbeats["test-agent/3"] = {"2025-03-08"};
  return log;
}

// A record with every field filled, so that a stale read is noticed.
HeartbeatLog Stale() {
  HeartbeatLog log;
  log.last_logged_date = "stale";
  log.heartbeats["stale"] = {"stale"};
  return log;
}

// A heartbeat file that shares its objects, as our writer never does:
// `agents` references to one agent table whose dates vector holds `dates`
// references to one date. Read whole, about 4 x (agents + dates) bytes
// would become agents x dates dates.
std::string SharedObjectsFile(size_t agents, size_t dates) {
  // Field ids 0 and 1 of both tables (heartbeat.fbs).
  constexpr flatbuffers::voffset_t kField0 = 4;
  constexpr flatbuffers::voffset_t kField1 = 6;
  flatbuffers::FlatBufferBuilder builder;
  const auto date = builder.CreateString("2025-03-07");
  const auto date_list = builder.CreateVector(
      std::vector<flatbuffers::Offset<flatbuffers::String>>(dates, date));
  const auto name = builder.CreateString("test-agent/1");
  const auto agent_start = builder.StartTable();
  builder.AddOffset(kField1, date_list);
  builder.AddOffset(kField0, name);
  const flatbuffers::Offset<flatbuffers::Table> agent(
      builder.EndTable(agent_start));
  const auto agent_list = builder.CreateVector(
      std::vector<flatbuffers::Offset<flatbuffers::Table>>(agents, agent));
  const auto last_logged_date = builder.CreateString("2025-03-07");
  const auto file_start = builder.StartTable();
  builder.AddOffset(kField1, agent_list);
  builder.AddOffset(kField0, last_logged_date);
  builder.Finish(
      flatbuffers::Offset<flatbuffers::Table>(builder.EndTable(file_start)));
  return std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()),
                     builder.GetSize());
}

class HeartbeatStorageTest : public testing::Test {
 protected:
  std::string Path(const std::string& identifier) const {
    return folder_.FilePath(identifier);
  }

  HeartbeatFolderForTest folder_;
  Logger logger_{SystemLogger::Get()};
  ScopedLogCapture capture_;
};

TEST_F(HeartbeatStorageTest, MissingFileIsCreatedEmptyAndReadsAsEmptyRecord) {
  HeartbeatStorage storage(".test-app-1", logger_, folder_.directory_name());
  EXPECT_EQ(storage.filename(), Path("test-app-1"));
  std::error_code error;
  EXPECT_EQ(std::filesystem::file_size(folder_.File("test-app-1"), error), 0u)
      << error.message();

  HeartbeatLog log = Stale();
  EXPECT_TRUE(storage.Read(&log));
  EXPECT_EQ(log, HeartbeatLog());
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());
}

TEST_F(HeartbeatStorageTest, ExistingFileIsKeptAtConstruction) {
  {
    HeartbeatStorage storage("x", logger_, folder_.directory_name());
    ASSERT_TRUE(storage.Write(SampleLog()));
  }
  HeartbeatStorage storage("x", logger_, folder_.directory_name());
  HeartbeatLog log;
  EXPECT_TRUE(storage.Read(&log));
  EXPECT_EQ(log, SampleLog());
}

TEST_F(HeartbeatStorageTest, WrittenRecordsReadBack) {
  HeartbeatStorage storage("x", logger_, folder_.directory_name());
  const HeartbeatLog records[] = {SampleLog(), OtherLog(), HeartbeatLog()};
  for (const HeartbeatLog& record : records) {
    ASSERT_TRUE(storage.Write(record));
    HeartbeatLog log = Stale();
    EXPECT_TRUE(storage.Read(&log));
    EXPECT_EQ(log, record);
  }
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(folder_.FileNames(), std::vector<std::string>{"heartbeats-x"});
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());
}

TEST_F(HeartbeatStorageTest, AgentWithoutDatesIsDroppedOnReading) {
  HeartbeatStorage storage("x", logger_, folder_.directory_name());
  HeartbeatLog record = SampleLog();
  record.heartbeats["empty-agent"] = {};
  ASSERT_TRUE(storage.Write(record));
  HeartbeatLog log;
  EXPECT_TRUE(storage.Read(&log));
  EXPECT_EQ(log, SampleLog());
}

TEST_F(HeartbeatStorageTest, FourteenCharactersAreRemovedFromTheFileName) {
  HeartbeatStorage storage("a/b\\c?d%e*f:g|h\"i<j>k.l,m;n=o", logger_,
                           folder_.directory_name());
  EXPECT_EQ(storage.filename(), Path("abcdefghijklmno"));
  EXPECT_EQ(folder_.FileNames(),
            std::vector<std::string>{"heartbeats-abcdefghijklmno"});
  // Bytes outside ASCII stay.
  EXPECT_EQ(SanitizeFileNamePart("\xC3\xA9.app_1-x"),
            "\xC3\xA9"
            "app_1-x");
}

// Windows refuses control characters in file names: an app named with one
// would record nothing. Names without any keep their file.
TEST_F(HeartbeatStorageTest, ControlCharactersAreRemovedFromTheFileName) {
  struct Case {
    std::string identifier;
    std::string file_part;
  };
  const Case kCases[] = {
      {"zz\nERROR: forged", "zzERROR forged"},
      {std::string("t\tab\x01\x1F\x7F", 7) + std::string(1, '\0') + "end",
       "tabend"},
      {"plain app ~!", "plain app ~!"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file_part);
    EXPECT_EQ(SanitizeFileNamePart(c.identifier), c.file_part);
    HeartbeatStorage storage(c.identifier, logger_, folder_.directory_name());
    EXPECT_EQ(storage.filename(), Path(c.file_part));
    EXPECT_TRUE(storage.Write(SampleLog()));
    HeartbeatLog log;
    EXPECT_TRUE(storage.Read(&log));
    EXPECT_EQ(log, SampleLog());
  }
}

TEST_F(HeartbeatStorageTest, DamagedFilesReadAsEmptyRecords) {
  HeartbeatStorage storage("x", logger_, folder_.directory_name());
  std::mt19937 random(12345);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string truncated_buffer;
  ASSERT_TRUE(storage.Write(SampleLog()));
  truncated_buffer = HeartbeatFolderForTest::ReadBytes(folder_.File("x"));
  truncated_buffer.resize(truncated_buffer.size() / 2);
  const std::string contents[] = {noise, truncated_buffer,
                                  std::string(11, '\x01')};
  for (const std::string& content : contents) {
    HeartbeatFolderForTest::WriteBytes(folder_.File("x"), content);
    HeartbeatLog log = Stale();
    EXPECT_TRUE(storage.Read(&log)) << content.size();
    EXPECT_EQ(log, HeartbeatLog()) << content.size();
  }
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());
}

// Such files pass the verifier. Without a bound on what reading them builds,
// the first took seconds and gigabytes, the second more memory than there
// is, at every start of the app.
TEST_F(HeartbeatStorageTest, FilesExpandingBeyondTheirSizeReadAsEmptyRecords) {
  HeartbeatStorage storage("x", logger_, folder_.directory_name());
  HeartbeatLog one;
  one.last_logged_date = "2025-03-07";
  one.heartbeats["test-agent/1"] = {"2025-03-07"};
  const struct {
    size_t agents;
    size_t dates;
    HeartbeatLog expected;
  } cases[] = {
      {1, 1, one},                     // Nothing shared: as written by us.
      {8000, 8000, HeartbeatLog()},    // 64 KB: 64 million dates.
      {60000, 60000, HeartbeatLog()},  // 480 KB: 3.6 billion dates.
  };
  for (const auto& c : cases) {
    const std::string content = SharedObjectsFile(c.agents, c.dates);
    ASSERT_LE(content.size(), kMaxHeartbeatFileSize);
    HeartbeatFolderForTest::WriteBytes(folder_.File("x"), content);
    HeartbeatLog log = Stale();
    EXPECT_TRUE(storage.Read(&log)) << c.agents;
    EXPECT_EQ(log, c.expected) << c.agents;
  }
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());
}

TEST_F(HeartbeatStorageTest, FilesUpTo512000BytesAreRead) {
  HeartbeatStorage storage("x", logger_, folder_.directory_name());
  ASSERT_TRUE(storage.Write(SampleLog()));
  // Bytes behind a valid buffer do not disturb it.
  std::string content = HeartbeatFolderForTest::ReadBytes(folder_.File("x"));
  content.resize(kMaxHeartbeatFileSize, '\0');
  HeartbeatFolderForTest::WriteBytes(folder_.File("x"), content);
  HeartbeatLog log;
  EXPECT_TRUE(storage.Read(&log));
  EXPECT_EQ(log, SampleLog());

  // A larger file reads as damaged, so that the next write replaces it.
  content.push_back('\0');
  HeartbeatFolderForTest::WriteBytes(folder_.File("x"), content);
  log = Stale();
  EXPECT_TRUE(storage.Read(&log));
  EXPECT_EQ(log, HeartbeatLog());
  EXPECT_EQ(
      capture_.entries(),
      (std::vector<Entry>{
          {kLogLevelError, "'" + Path("x") + "' is too large to read."}}));
}

// Too many agents for the file: the ones whose last heartbeat is oldest go,
// whole, until the rest fits, so that the file stays readable.
TEST_F(HeartbeatStorageTest, RecordTooLargeForTheFileLosesItsOldestAgents) {
  HeartbeatStorage storage("x", logger_, folder_.directory_name());
  // Agent i's 30 dates end on day i; agent names do not sort by date.
  constexpr int kAgents = 12000;
  constexpr int64_t kDay = 86400;
  constexpr int64_t kFirstDay = 20089 * kDay;  // 2025-01-01.
  HeartbeatLog record;
  record.last_logged_date = FormatUtcDate(kFirstDay + (kAgents - 1) * kDay);
  for (int i = 0; i < kAgents; ++i) {
    std::vector<std::string>& dates =
        record.heartbeats["test-agent/" + std::to_string(i)];
    for (int day = i - 29; day <= i; ++day) {
      dates.push_back(FormatUtcDate(kFirstDay + day * kDay));
    }
  }
  ASSERT_TRUE(storage.Write(record));
  EXPECT_LE(std::filesystem::file_size(folder_.File("x")),
            kMaxHeartbeatFileSize);

  HeartbeatLog log;
  ASSERT_TRUE(storage.Read(&log));
  EXPECT_EQ(log.last_logged_date, record.last_logged_date);
  ASSERT_FALSE(log.heartbeats.empty());
  ASSERT_LT(log.heartbeats.size(), record.heartbeats.size());
  // The newest agents stay, unchanged.
  const int kept = static_cast<int>(log.heartbeats.size());
  for (int i = kAgents - kept; i < kAgents; ++i) {
    const std::string name = "test-agent/" + std::to_string(i);
    EXPECT_EQ(log.heartbeats[name], record.heartbeats[name]) << name;
  }
  EXPECT_EQ(log.heartbeats.size(), static_cast<size_t>(kept));
  EXPECT_EQ(
      capture_.entries(),
      (std::vector<Entry>{
          {kLogLevelWarning, "'" + Path("x") +
                                 "' would be too large to read; left out the " +
                                 std::to_string(kAgents - kept) +
                                 " user agents with the oldest heartbeats."}}));

  // A record that does not fit even without agents is not written.
  capture_.Clear();
  const std::string old_bytes =
      HeartbeatFolderForTest::ReadBytes(folder_.File("x"));
  HeartbeatLog huge;
  huge.last_logged_date = std::string(kMaxHeartbeatFileSize, '9');
  huge.heartbeats["test-agent/1"] = {"2025-03-07"};
  EXPECT_FALSE(storage.Write(huge));
  EXPECT_EQ(HeartbeatFolderForTest::ReadBytes(folder_.File("x")), old_bytes);
  EXPECT_EQ(folder_.FileNames(), std::vector<std::string>{"heartbeats-x"});
  EXPECT_EQ(capture_.entries(),
            (std::vector<Entry>{
                {kLogLevelError, "'" + Path("x") +
                                     "' would be too large to read; not "
                                     "written."}}));
}

TEST_F(HeartbeatStorageTest, UnavailableFolderFailsEveryReadAndWrite) {
  // A file where the folder's parent should be: the folder cannot be made.
  std::error_code error;
  std::filesystem::create_directories(folder_.parent().parent_path(), error);
  HeartbeatFolderForTest::WriteBytes(folder_.parent(), "not a folder");
  HeartbeatStorage storage("x", logger_, folder_.directory_name());
  EXPECT_EQ(storage.filename(), "");
  HeartbeatLog log = Stale();
  EXPECT_FALSE(storage.Read(&log));
  EXPECT_EQ(log, Stale());
  EXPECT_FALSE(storage.Write(SampleLog()));

  const auto& entries = capture_.entries();
  ASSERT_EQ(entries.size(), 4u);
  // The folder's own reason comes first, as the data folder reports it.
  EXPECT_EQ(entries[0].level, kLogLevelError);
  EXPECT_NE(entries[0].message.find("Could not create directory"),
            std::string::npos)
      << entries[0].message;
  EXPECT_EQ(
      std::vector<Entry>(entries.begin() + 1, entries.end()),
      (std::vector<Entry>{{kLogLevelError, "Unable to open ''."},
                          {kLogLevelError, "Unable to open '' for reading."},
                          {kLogLevelError, "Unable to open '' for writing."}}));
}

TEST_F(HeartbeatStorageTest, FailedWriteKeepsTheOldFile) {
  HeartbeatStorage storage("x", logger_, folder_.directory_name());
  ASSERT_TRUE(storage.Write(SampleLog()));
  const std::string old_bytes =
      HeartbeatFolderForTest::ReadBytes(folder_.File("x"));
  storage.SetWriteBytesForTest(
      [](std::FILE* file, const uint8_t* data, size_t size) {
        std::fwrite(data, 1, size / 2, file);
        return false;  // As if the disk were full.
      });
  EXPECT_FALSE(storage.Write(OtherLog()));

  EXPECT_EQ(HeartbeatFolderForTest::ReadBytes(folder_.File("x")), old_bytes);
  HeartbeatLog log;
  EXPECT_TRUE(storage.Read(&log));
  EXPECT_EQ(log, SampleLog());
  EXPECT_EQ(folder_.FileNames(), std::vector<std::string>{"heartbeats-x"});
}

TEST_F(HeartbeatStorageTest, InterruptedWriteKeepsTheOldFile) {
  HeartbeatStorage storage("x", logger_, folder_.directory_name());
  ASSERT_TRUE(storage.Write(SampleLog()));
  // Leaves the write half done, as a crash would, without cleaning up.
  storage.SetWriteBytesForTest(
      [](std::FILE* file, const uint8_t* data, size_t size) -> bool {
        std::fwrite(data, 1, size / 2, file);
        std::fflush(file);
        throw std::runtime_error("interrupted");
      });
  EXPECT_THROW(storage.Write(OtherLog()), std::runtime_error);
  HeartbeatLog log;
  EXPECT_TRUE(storage.Read(&log));
  EXPECT_EQ(log, SampleLog());

  // The next write replaces the file although a partial one is left over.
  storage.SetWriteBytesForTest(
      [](std::FILE* file, const uint8_t* data, size_t size) {
        return std::fwrite(data, 1, size, file) == size;
      });
  ASSERT_TRUE(storage.Write(OtherLog()));
  EXPECT_TRUE(storage.Read(&log));
  EXPECT_EQ(log, OtherLog());
}

// A process that dies in the middle of a write: the file that another
// process (here the test) reads afterwards still holds the old records.
TEST_F(HeartbeatStorageTest, WriterDyingMidWriteKeepsTheOldFile) {
  // Fixed, because on Windows the dying writer is a new run of this test.
  const std::string directory_name =
      "corvane-heartbeat-crash-test/" + std::string(kHeartbeatDirectoryName);
  HeartbeatStorage storage("x", logger_, directory_name);
  ASSERT_TRUE(storage.Write(SampleLog()));
  EXPECT_EXIT(
      {
        storage.SetWriteBytesForTest(
            [](std::FILE* file, const uint8_t* data, size_t size) {
              std::fwrite(data, 1, size / 2, file);
              std::fflush(file);
              std::_Exit(3);
              return false;
            });
        storage.Write(OtherLog());
      },
      testing::ExitedWithCode(3), "");
  HeartbeatLog log;
  EXPECT_TRUE(storage.Read(&log));
  EXPECT_EQ(log, SampleLog());
  std::error_code error;
  std::filesystem::remove_all(
      std::filesystem::u8path(storage.filename()).parent_path().parent_path(),
      error);
}

TEST_F(HeartbeatStorageTest, FailedReplaceKeepsTheTargetAndLeavesNoTempFile) {
  // A folder (with content) where the file should be: it cannot be
  // created, and nothing can be renamed over it.
  std::error_code error;
  ASSERT_TRUE(std::filesystem::create_directories(folder_.File("x"), error))
      << error.message();
  HeartbeatFolderForTest::WriteBytes(folder_.File("x") / "keep", "kept");
  HeartbeatStorage storage("x", logger_, folder_.directory_name());
  EXPECT_FALSE(storage.Write(SampleLog()));
  EXPECT_EQ(HeartbeatFolderForTest::ReadBytes(folder_.File("x") / "keep"),
            "kept");
  EXPECT_EQ(folder_.FileNames(), std::vector<std::string>{"heartbeats-x"});
  EXPECT_EQ(capture_.entries(),
            (std::vector<Entry>{
                {kLogLevelError, "Unable to open '" + Path("x") + "'."}}));
}

// Left by writers that died before the rename. Those of other files, and
// those young enough to belong to a write in progress, stay.
TEST_F(HeartbeatStorageTest, StaleTemporaryFilesAreRemovedOnOpening) {
  std::error_code error;
  ASSERT_TRUE(std::filesystem::create_directories(folder_.directory(), error))
      << error.message();
  const auto now = std::filesystem::file_time_type::clock::now();
  const struct {
    const char* name;
    std::chrono::seconds age;
    bool kept;
  } files[] = {
      {"heartbeats-x.tmp-4321-1", std::chrono::seconds(120), false},
      {"heartbeats-x.tmp-4321-2", std::chrono::seconds(3600), false},
      {"heartbeats-x.tmp-4322-1", std::chrono::seconds(0), true},
      {"heartbeats-x.tmp-4322-2", std::chrono::seconds(30), true},
      {"heartbeats-xy.tmp-4321-1", std::chrono::seconds(120), true},
      {"heartbeats-y.tmp-4321-1", std::chrono::seconds(120), true},
      {"heartbeats-x.tmp-notes", std::chrono::seconds(120), true},
  };
  std::vector<std::string> expected = {"heartbeats-x"};
  for (const auto& file : files) {
    const std::filesystem::path path = folder_.directory() / file.name;
    HeartbeatFolderForTest::WriteBytes(path, "partial");
    std::filesystem::last_write_time(path, now - file.age, error);
    ASSERT_FALSE(error) << error.message();
    if (file.kept) expected.push_back(file.name);
  }
  std::sort(expected.begin(), expected.end());
  HeartbeatStorage storage("x", logger_, folder_.directory_name());
  EXPECT_EQ(folder_.FileNames(), expected);
  EXPECT_EQ(capture_.entries(), std::vector<Entry>());
}

TEST(AtomicFileTest, ReplaceSwapsContentAndRemovesTheSource) {
  HeartbeatFolderForTest folder;
  std::error_code error;
  ASSERT_TRUE(std::filesystem::create_directories(folder.directory(), error))
      << error.message();
  const std::string target = folder.File("target").u8string();
  const std::string source = folder.File("source").u8string();
  HeartbeatFolderForTest::WriteBytes(folder.File("target"), "old");

  std::FILE* file = internal::CreateNewFile(source);
  ASSERT_NE(file, nullptr) << internal::LastErrorCode();
  // A second creation of the same name fails: names are never shared.
  EXPECT_EQ(internal::CreateNewFile(source), nullptr);
  ASSERT_GE(std::fputs("new", file), 0);
  ASSERT_TRUE(internal::FlushFileToDisk(file)) << internal::LastErrorCode();
  std::fclose(file);
  EXPECT_TRUE(internal::ReplaceFileAtomically(source, target))
      << internal::LastErrorCode();

  EXPECT_EQ(HeartbeatFolderForTest::ReadBytes(folder.File("target")), "new");
  EXPECT_EQ(folder.FileNames(), std::vector<std::string>{"heartbeats-target"});
  EXPECT_FALSE(internal::ReplaceFileAtomically(source, target));
  EXPECT_FALSE(internal::RemoveFile(source));
}

}  // namespace
}  // namespace heartbeat
}  // namespace firebase
