#include "firebase_app/heartbeat/heartbeat_storage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "firebase_app/heartbeat/atomic_file.h"
#include "firebase_app/heartbeat/heartbeat_generated.h"
#include "firebase_app/support/app_data_dir.h"
#include "flatbuffers/flatbuffers.h"

namespace firebase {
namespace heartbeat {
namespace {

// Characters that are not allowed, or not wanted, in a file name.
constexpr char kRemovedCharacters[] = "/\\?%*:|\"<>.,;=";

// The builder's initial buffer; a few agents with 30 dates each fit.
constexpr size_t kInitialBufferSize = 1024;

// Temporary files older than this are left over from writers that died:
// every write takes far less.
constexpr std::chrono::minutes kStaleTemporaryFileAge(1);

// The least that a buffer spends on each object it holds when no object is
// shared, as in every buffer BuildBuffer makes: the reference to it (a field
// offset or a vector slot), a table's offset to its vtable, the length field
// of a vector or string, the NUL after a string's text.
constexpr size_t kReferenceBytes = 4;
constexpr size_t kTableBytes = 4;
constexpr size_t kLengthBytes = 4;
constexpr size_t kStringBytes = kReferenceBytes + kLengthBytes + 1;

using flatbuffers::Offset;
using flatbuffers::Table;
using flatbuffers::Vector;
using flatbuffers::voffset_t;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
typedef std::unique_ptr<std::FILE, FileCloser> ScopedFile;

bool WriteAllBytes(std::FILE* file, const uint8_t* data, size_t size) {
  return std::fwrite(data, 1, size, file) == size;
}

// Builds the file's buffer. The order of creation (strings before the
// vectors and tables that refer to them; the later field first within each
// table) fixes the byte layout.
flatbuffers::DetachedBuffer BuildBuffer(const HeartbeatLog& record) {
  flatbuffers::FlatBufferBuilder builder(kInitialBufferSize);
  auto last_logged_date = builder.CreateString(record.last_logged_date);
  std::vector<flatbuffers::Offset<fbs::UserAgentDates>> agents;
  for (const auto& entry : record.heartbeats) {
    auto agent = builder.CreateString(entry.first);
    std::vector<flatbuffers::Offset<flatbuffers::String>> date_strings;
    for (const std::string& date : entry.second) {
      date_strings.push_back(builder.CreateString(date));
    }
    auto dates = builder.CreateVector(date_strings);
    fbs::UserAgentDatesBuilder agent_dates(builder);
    agent_dates.add_dates(dates);
    agent_dates.add_agent(agent);
    agents.push_back(agent_dates.Finish());
  }
  auto heartbeats = builder.CreateVector(agents);
  fbs::HeartbeatFileBuilder file(builder);
  file.add_heartbeats(heartbeats);
  file.add_last_logged_date(last_logged_date);
  builder.Finish(file.Finish());
  return builder.Release();
}

// What a buffer expands into is bounded only by its size when no object is
// shared: FlatBuffers lets any number of references point at one string or
// table, and reading follows each. Walks the buffer as its verifier would
// (checking each piece before looking into it) and adds up what a buffer
// without shared objects would need for all that the reader would build;
// false as soon as that exceeds `size`, or when a piece is not valid. So
// the verifier's work and the record read after it stay in proportion to
// the file.
class ExpansionCheck {
 public:
  ExpansionCheck(const uint8_t* data, size_t size)
      : data_(data), size_(size), verifier_(data, size), left_(size) {}

  bool Run() {
    if (size_ < sizeof(flatbuffers::uoffset_t)) return false;
    const flatbuffers::uoffset_t root_offset = verifier_.VerifyOffset(0);
    if (root_offset == 0) return false;
    const Table* root = reinterpret_cast<const Table*>(data_ + root_offset);
    const Vector<Offset<Table>>* agents = nullptr;
    if (!EnterTable(root) ||
        !StringField(root, fbs::HeartbeatFile::VT_LAST_LOGGED_DATE) ||
        !VectorField(root, fbs::HeartbeatFile::VT_HEARTBEATS, &agents)) {
      return false;
    }
    for (flatbuffers::uoffset_t i = 0; agents && i < agents->size(); ++i) {
      const Table* agent = agents->Get(i);
      const Vector<Offset<flatbuffers::String>>* dates = nullptr;
      if (!EnterTable(agent) ||
          !StringField(agent, fbs::UserAgentDates::VT_AGENT) ||
          !VectorField(agent, fbs::UserAgentDates::VT_DATES, &dates)) {
        return false;
      }
      for (flatbuffers::uoffset_t j = 0; dates && j < dates->size(); ++j) {
        if (!String(dates->Get(j))) return false;
      }
      verifier_.EndTable();
    }
    verifier_.EndTable();
    return true;
  }

 private:
  bool Spend(size_t bytes) {
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
  }

  bool EnterTable(const Table* table) {
    return table->VerifyTableStart(verifier_) &&
           Spend(kReferenceBytes + kTableBytes);
  }

  bool String(const flatbuffers::String* text) {
    return verifier_.VerifyString(text) &&
           (text == nullptr || Spend(kStringBytes + text->size()));
  }

  bool StringField(const Table* table, voffset_t field) {
    return table->VerifyOffset(verifier_, field) &&
           String(table->GetPointer<const flatbuffers::String*>(field));
  }

  // `*vector` is null when the field is absent. Each element's slot is paid
  // for with the element.
  template <typename T>
  bool VectorField(const Table* table, voffset_t field,
                   const Vector<T>** vector) {
    if (!table->VerifyOffset(verifier_, field)) return false;
    *vector = table->GetPointer<const Vector<T>*>(field);
    return verifier_.VerifyVector(*vector) &&
           (*vector == nullptr || Spend(kReferenceBytes + kLengthBytes));
  }

  const uint8_t* const data_;
  const size_t size_;
  flatbuffers::Verifier verifier_;
  size_t left_;
};

// The record in `data`; an empty record when it is not a valid buffer, or
// when its records would expand beyond what a buffer of its size that we
// wrote could hold.
HeartbeatLog ParseBuffer(const uint8_t* data, size_t size) {
  HeartbeatLog record;
  if (!ExpansionCheck(data, size).Run()) return record;
  flatbuffers::Verifier verifier(data, size);
  if (!fbs::VerifyHeartbeatFileBuffer(verifier)) return record;
  const fbs::HeartbeatFile* file = fbs::GetHeartbeatFile(data);
  if (file->last_logged_date() != nullptr) {
    record.last_logged_date = file->last_logged_date()->str();
  }
  if (file->heartbeats() == nullptr) return record;
  for (const fbs::UserAgentDates* agent : *file->heartbeats()) {
    if (agent->dates() == nullptr) continue;
    std::string name = agent->agent() ? agent->agent()->str() : std::string();
    for (const flatbuffers::String* date : *agent->dates()) {
      record.heartbeats[name].push_back(date->str());
    }
  }
  return record;
}

// The least that BuildBuffer spends on `agent`: its slot, table, name and
// dates.
size_t EncodedSizeAtLeast(
    const std::pair<const std::string, std::vector<std::string>>& agent) {
  size_t bytes = kReferenceBytes + kTableBytes + kStringBytes +
                 agent.first.size() + kReferenceBytes + kLengthBytes;
  for (const std::string& date : agent.second) {
    bytes += kStringBytes + date.size();
  }
  return bytes;
}

// The buffer of `record`, leaving out whole agents, those whose last date is
// oldest first (then in map order), until it is no larger than
// kMaxHeartbeatFileSize; `*dropped` tells how many. An agent without dates
// counts as the oldest. Still too large when the record without any agent
// is.
flatbuffers::DetachedBuffer BuildFittingBuffer(const HeartbeatLog& record,
                                               size_t* dropped) {
  flatbuffers::DetachedBuffer buffer = BuildBuffer(record);
  *dropped = 0;
  if (buffer.size() <= kMaxHeartbeatFileSize) return buffer;
  typedef std::pair<const std::string, std::vector<std::string>> Agent;
  std::vector<const Agent*> oldest_first;
  for (const Agent& agent : record.heartbeats) oldest_first.push_back(&agent);
  auto last_date = [](const Agent* agent) {
    return agent->second.empty() ? std::string() : agent->second.back();
  };
  std::stable_sort(oldest_first.begin(), oldest_first.end(),
                   [&](const Agent* a, const Agent* b) {
                     return last_date(a) < last_date(b);
                   });
  HeartbeatLog kept = record;
  while (buffer.size() > kMaxHeartbeatFileSize &&
         *dropped < oldest_first.size()) {
    // Enough agents to make up the excess, counted from below, so that a
    // second build is rarely needed.
    const size_t excess = buffer.size() - kMaxHeartbeatFileSize;
    size_t freed = 0;
    while (freed < excess && *dropped < oldest_first.size()) {
      const Agent& agent = *oldest_first[(*dropped)++];
      freed += EncodedSizeAtLeast(agent);
      kept.heartbeats.erase(agent.first);
    }
    buffer = BuildBuffer(kept);
  }
  return buffer;
}

}  // namespace

std::string SanitizeFileNamePart(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    // Windows refuses control characters in file names.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    if (std::strchr(kRemovedCharacters, c) == nullptr) result += c;
  }
  return result;
}

HeartbeatStorage::HeartbeatStorage(const std::string& identifier,
                                   const LoggerBase& logger,
                                   const std::string& directory_name)
    : logger_(logger), write_bytes_(WriteAllBytes) {
  std::string error;
  std::string directory = AppDataDir(directory_name.c_str(), true, &error);
  if (!error.empty()) {
    logger_.LogError("%s", error.c_str());
  } else if (!directory.empty()) {
    // An empty directory without an error is no place either: the file
    // would land in the file system's root.
    filename_ = directory + "/heartbeats-" + SanitizeFileNamePart(identifier);
  }
  if (!internal::CreateFileIfMissing(filename_)) {
    logger_.LogError("Unable to open '%s'.", filename_.c_str());
  }
  RemoveStaleTemporaryFiles();
}

bool HeartbeatStorage::Read(HeartbeatLog* out) const {
  ScopedFile file(internal::OpenFileForReading(filename_));
  if (!file) {
    logger_.LogError("Unable to open '%s' for reading.", filename_.c_str());
    return false;
  }
  long size = -1;
  if (std::fseek(file.get(), 0, SEEK_END) == 0) size = std::ftell(file.get());
  if (size > static_cast<long>(kMaxHeartbeatFileSize)) {
    // Damaged, or written by an older build: read as empty, so that the
    // next write replaces it instead of every read failing for good.
    logger_.LogError("'%s' is too large to read.", filename_.c_str());
    *out = HeartbeatLog();
    return true;
  }
  if (size < 0) {
    logger_.LogError("Failed to determine size of '%s'.", filename_.c_str());
    return false;
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(size));
  std::rewind(file.get());
  // Another process may have shortened the file meanwhile: what was read is
  // what gets verified.
  buffer.resize(std::fread(buffer.data(), 1, buffer.size(), file.get()));
  *out = ParseBuffer(buffer.data(), buffer.size());
  return true;
}

bool HeartbeatStorage::Write(const HeartbeatLog& record) const {
  // The old file stays in place until the new one is complete on disk.
  const std::string temporary = NewTemporaryPath();
  ScopedFile file(internal::CreateNewFile(temporary));
  if (!file) {
    logger_.LogError("Unable to open '%s' for writing.", filename_.c_str());
    return false;
  }
  size_t dropped = 0;
  flatbuffers::DetachedBuffer buffer = BuildFittingBuffer(record, &dropped);
  if (buffer.size() > kMaxHeartbeatFileSize) {
    logger_.LogError("'%s' would be too large to read; not written.",
                     filename_.c_str());
    std::fclose(file.release());
    internal::RemoveFile(temporary);
    return false;
  }
  if (dropped > 0) {
    logger_.LogWarning(
        "'%s' would be too large to read; left out the %lu user agents with "
        "the oldest heartbeats.",
        filename_.c_str(), static_cast<unsigned long>(dropped));
  }
  bool written = write_bytes_(file.get(), buffer.data(), buffer.size()) &&
                 internal::FlushFileToDisk(file.get());
  written = std::fclose(file.release()) == 0 && written;
  if (!written || !internal::ReplaceFileAtomically(temporary, filename_)) {
    internal::RemoveFile(temporary);
    return false;
  }
  return true;
}

void HeartbeatStorage::SetWriteBytesForTest(WriteBytesFunction write_bytes) {
  write_bytes_ = std::move(write_bytes);
}

void HeartbeatStorage::RemoveStaleTemporaryFiles() const {
  if (filename_.empty()) return;
  namespace fs = std::filesystem;
  const fs::path file = fs::u8path(filename_);
  const std::string prefix = file.filename().u8string() + ".tmp-";
  const fs::file_time_type stale_before =
      fs::file_time_type::clock::now() - kStaleTemporaryFileAge;
  std::error_code error;
  fs::directory_iterator entry(file.parent_path(), error);
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().u8string();
    // Only names NewTemporaryPath makes: the prefix, then digits and "-".
    if (name.size() <= prefix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.find_first_not_of("0123456789-", prefix.size()) !=
            std::string::npos) {
      continue;
    }
    std::error_code regular_error;
    std::error_code time_error;
    const bool regular = entry->is_regular_file(regular_error);
    const fs::file_time_type written = entry->last_write_time(time_error);
    if (regular && !regular_error && !time_error && written < stale_before) {
      internal::RemoveFile(entry->path().u8string());
    }
  }
}

// Unique among the writers of this process (two apps' identifiers may clean
// up to the same file name) and among live processes.
std::string HeartbeatStorage::NewTemporaryPath() const {
  static std::atomic<unsigned long> counter{0};
  if (filename_.empty()) return std::string();
  return filename_ + ".tmp-" + std::to_string(internal::CurrentProcessId()) +
         "-" + std::to_string(++counter);
}

}  // namespace heartbeat
}  // namespace firebase
