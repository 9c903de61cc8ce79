// Reads arbitrary bytes as a heartbeat file: the verifier must turn every
// input into either a record or an empty record, without reading outside
// the buffer, and what reading builds must stay in proportion to the input
// (a file whose objects are shared would otherwise expand to gigabytes).

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "firebase_app/heartbeat/heartbeat_storage.h"
#include "firebase_app/log.h"
#include "firebase_app/logger.h"

namespace {

// Notes a warning: a write left agents out.
void NoteWarning(firebase::LogLevel level, const char*, void* warned) {
  if (level == firebase::kLogLevelWarning) *static_cast<bool*>(warned) = true;
}

// Whether `part` holds some of the agents of `whole`, each with all its
// dates, and the same last date.
bool IsPartOf(const firebase::heartbeat::HeartbeatLog& part,
              const firebase::heartbeat::HeartbeatLog& whole) {
  if (part.last_logged_date != whole.last_logged_date) return false;
  for (const auto& agent : part.heartbeats) {
    auto found = whole.heartbeats.find(agent.first);
    if (found == whole.heartbeats.end() || found->second != agent.second) {
      return false;
    }
  }
  return true;
}

struct Fixture;
Fixture& GetFixture();

struct Fixture {
  Fixture() {
    // Memory-backed where available: every write is flushed to disk.
    std::error_code error;
    std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", error)
            ? std::filesystem::path("/dev/shm")
            : std::filesystem::temp_directory_path();
    std::string pattern = (base / "corvane-hb-fuzz-XXXXXX").string();
    folder = mkdtemp(&pattern[0]);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(GetFixture().folder, ignored);
    });
    // The storage finds its folder below $XDG_DATA_HOME.
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    firebase::LogSetCallback(NoteWarning, &warned);
    storage.reset(new firebase::heartbeat::HeartbeatStorage("fuzz", logger));
  }

  std::string folder;
  bool warned = false;
  firebase::Logger logger{firebase::SystemLogger::Get()};
  std::unique_ptr<firebase::heartbeat::HeartbeatStorage> storage;
};

Fixture& GetFixture() {
  static Fixture* fixture = new Fixture();
  return *fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& fixture = GetFixture();
  std::FILE* file = std::fopen(fixture.storage->filename().c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  firebase::heartbeat::HeartbeatLog log;
  if (!fixture.storage->Read(&log)) return 0;
  // Whatever was read must survive a write and read back unchanged, but
  // for the agents the write left out (with a warning) to stay readable.
  fixture.warned = false;
  if (size <= firebase::heartbeat::kMaxHeartbeatFileSize &&
      fixture.storage->Write(log)) {
    firebase::heartbeat::HeartbeatLog again;
    if (!fixture.storage->Read(&again)) __builtin_trap();
    if (fixture.warned ? !IsPartOf(again, log) : !(again == log)) {
      __builtin_trap();
    }
  }
  return 0;
}
