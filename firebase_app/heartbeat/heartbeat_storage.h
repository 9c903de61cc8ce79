#ifndef FIREBASE_APP_HEARTBEAT_HEARTBEAT_STORAGE_H_
#define FIREBASE_APP_HEARTBEAT_HEARTBEAT_STORAGE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "firebase_app/logger.h"

namespace firebase {
namespace heartbeat {

// One app's heartbeat records, the in-memory form of its heartbeat file.
struct HeartbeatLog {
  // "%Y-%m-%d" of the last day on which a heartbeat was stored; empty if
  // none.
  std::string last_logged_date;
  // User agent to the days on which a heartbeat was stored under it, oldest
  // first; ordered byte-wise by user agent.
  std::map<std::string, std::vector<std::string>> heartbeats;

  bool operator==(const HeartbeatLog& other) const {
    return last_logged_date == other.last_logged_date &&
           heartbeats == other.heartbeats;
  }
};

// Files larger than this are not read.
constexpr size_t kMaxHeartbeatFileSize = 512000;

// The folder, under the local application data folder, that holds the
// heartbeat files of every app.
constexpr char kHeartbeatDirectoryName[] = "firebase-heartbeat";

// Keeps one app's HeartbeatLog in the file "heartbeats-<identifier>" (a
// FlatBuffers buffer whose schema is heartbeat.fbs) in the heartbeat folder.
// Every problem is logged through the app's logger, at error level unless
// noted. Holds no cached content: each Read sees the file as it is and each
// Write replaces it whole. Other processes may read and replace the same
// file at any time; there is no lock between processes and the last writer
// wins.
//
// One thread at a time per object (the heartbeat controller's scheduler
// thread).
class HeartbeatStorage {
 public:
  // Finds the file for `identifier` (its characters / \ ? % * : | " < > . ,
  // ; = removed) in `directory_name` (created if missing) under the local
  // application data folder, and creates the file, empty, if it is missing.
  // Removes the file's temporary files that are older than a minute, left
  // by writers that died before finishing. When the folder is not available
  // the path stays empty and every Read and Write fails. `logger` is not
  // owned and must outlive this object.
  HeartbeatStorage(const std::string& identifier, const LoggerBase& logger,
                   const std::string& directory_name = kHeartbeatDirectoryName);

  HeartbeatStorage(const HeartbeatStorage&) = delete;
  HeartbeatStorage& operator=(const HeartbeatStorage&) = delete;

  // Replaces `*out` (not null) by the file's records and returns true. A
  // damaged file reads as an empty record, so that the next Write replaces
  // it: one that is empty or not a valid heartbeat buffer, one whose records
  // would expand beyond what a file of its size written by Write can hold
  // (its objects are shared), and one larger than kMaxHeartbeatFileSize
  // (logged as an error). Returns false, leaving `*out` unchanged, when the
  // file cannot be opened or its size cannot be determined. Agents without
  // dates are left out; repeated agents are merged.
  bool Read(HeartbeatLog* out) const;

  // Replaces the file by `record`: the buffer is written to a new file beside
  // it, flushed to disk and renamed over the old one in one atomic step. A
  // record whose file would be larger than kMaxHeartbeatFileSize loses whole
  // user agents, those whose last date is oldest first, until it fits (one
  // warning says how many); one that would not fit even without any agent
  // is not written. On failure returns false and the old file is left as it
  // was.
  bool Write(const HeartbeatLog& record) const;

  // The file's full path (UTF-8); empty when the folder is not available.
  const std::string& filename() const { return filename_; }

  // For tests: replaces the step that writes the buffer into the new file
  // (by default fwrite of all bytes), to simulate failing or interrupted
  // writes. Returns whether all bytes were written.
  typedef std::function<bool(std::FILE* file, const uint8_t* data, size_t size)>
      WriteBytesFunction;
  void SetWriteBytesForTest(WriteBytesFunction write_bytes);

 private:
  std::string NewTemporaryPath() const;
  // Removes this file's temporary files that are older than a minute.
  void RemoveStaleTemporaryFiles() const;

  std::string filename_;
  const LoggerBase& logger_;
  WriteBytesFunction write_bytes_;
};

// `text` without any of the characters / \ ? % * : | " < > . , ; = and
// without the control characters 0x00-0x1F and 0x7F (bytes outside ASCII
// stay as they are).
std::string SanitizeFileNamePart(const std::string& text);

}  // namespace heartbeat
}  // namespace firebase

#endif  // FIREBASE_APP_HEARTBEAT_HEARTBEAT_STORAGE_H_
