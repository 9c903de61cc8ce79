#ifndef FIREBASE_APP_LOG_CAPTURE_FOR_TEST_H_
#define FIREBASE_APP_LOG_CAPTURE_FOR_TEST_H_

#include <ostream>
#include <string>
#include <vector>

#include "firebase_app/log.h"

namespace firebase {

// For tests: while alive, the log sink records every message that passes the
// level (set to `level` on construction); the destructor restores the
// previous sink, its callback_data and the level.
class ScopedLogCapture {
 public:
  struct Entry {
    LogLevel level;
    std::string message;

    bool operator==(const Entry& other) const {
      return level == other.level && message == other.message;
    }
  };

  explicit ScopedLogCapture(LogLevel level = kLogLevelVerbose)
      : saved_level_(LogGetLevel()) {
    saved_callback_ = LogGetCallback(&saved_callback_data_);
    LogSetCallback(&ScopedLogCapture::Record, this);
    LogSetLevel(level);
  }

  ~ScopedLogCapture() {
    LogSetCallback(saved_callback_, saved_callback_data_);
    LogSetLevel(saved_level_);
  }

  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  const std::vector<Entry>& entries() const { return entries_; }
  void Clear() { entries_.clear(); }

 private:
  static void Record(LogLevel level, const char* message, void* data) {
    static_cast<ScopedLogCapture*>(data)->entries_.push_back({level, message});
  }

  std::vector<Entry> entries_;
  LogLevel saved_level_;
  LogCallback saved_callback_;
  void* saved_callback_data_ = nullptr;
};

// Prints entries readably in gtest failure messages.
inline void PrintTo(const ScopedLogCapture::Entry& entry, std::ostream* os) {
  *os << "{" << entry.level << ", \"" << entry.message << "\"}";
}

}  // namespace firebase

#endif  // FIREBASE_APP_LOG_CAPTURE_FOR_TEST_H_
