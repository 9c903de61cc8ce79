#include "firebase_app/heartbeat/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace firebase {
namespace heartbeat {
namespace internal {
namespace {

// Opens `path` with `flags` and wraps the descriptor in a stream of `mode`.
std::FILE* OpenStream(const std::string& path, int flags, const char* mode) {
  if (path.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, mode);
  if (file == nullptr) {
    int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool CreateFileIfMissing(const std::string& path) {
  std::FILE* file = OpenStream(path, O_WRONLY | O_CREAT | O_APPEND, "ab");
  if (file == nullptr) return false;
  return std::fclose(file) == 0;
}

std::FILE* OpenFileForReading(const std::string& path) {
  return OpenStream(path, O_RDONLY, "rb");
}

std::FILE* CreateNewFile(const std::string& path) {
  return OpenStream(path, O_WRONLY | O_CREAT | O_EXCL, "wb");
}

bool FlushFileToDisk(std::FILE* file) {
  return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

bool ReplaceFileAtomically(const std::string& source,
                           const std::string& target) {
  if (rename(source.c_str(), target.c_str()) != 0) return false;
  // Makes the new directory entry itself durable. The rename has happened
  // either way, so a failure here does not make the replacement fail.
  int directory = open(DirectoryOf(target).c_str(), O_RDONLY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
  return true;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

unsigned long CurrentProcessId() {
  return static_cast<unsigned long>(getpid());
}

int LastErrorCode() { return errno; }

}  // namespace internal
}  // namespace heartbeat
}  // namespace firebase
