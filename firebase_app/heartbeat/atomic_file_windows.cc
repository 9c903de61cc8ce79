/*
 * Implements the heartbeat file operations with Win32 calls and hands the opened files out as C
 * streams. An open runs through OpenHandle, which converts the path and calls CreateFileW, and
 * then StreamFromHandle, which passes the handle on to a C runtime descriptor and that to a
 * stream. Failures are reported through the thread's last-error value, so steps that fail only in
 * the C runtime set a code themselves for LastErrorCode() to return.
 */
#include "firebase_app/heartbeat/atomic_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "firebase_app/support/text_conversion.h"

namespace firebase {
namespace heartbeat {
namespace internal {
namespace {

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenHandle(const std::string& path, DWORD access, DWORD disposition) {
  std::wstring wide_path = Utf8ToNative(path);
  if (wide_path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(wide_path.c_str(), access, kShareAll, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Wraps `handle` in a C stream of `mode`; the stream then owns the handle.
std::FILE* StreamFromHandle(HANDLE handle, int flags, const char* mode) {
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    CloseHandle(handle);
    // Set after CloseHandle, which could otherwise overwrite the code.
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, mode);
  if (file == nullptr) {
    // The descriptor owns the handle by now, so _close releases both; a CloseHandle as well would
    // close it twice.
    _close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  return file;
}

}  // namespace

bool CreateFileIfMissing(const std::string& path) {
  // OPEN_ALWAYS creates a missing file and opens an existing one without truncating it.
  HANDLE handle = OpenHandle(path, FILE_APPEND_DATA, OPEN_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

std::FILE* OpenFileForReading(const std::string& path) {
  return StreamFromHandle(OpenHandle(path, GENERIC_READ, OPEN_EXISTING),
                          _O_RDONLY | _O_BINARY, "rb");
}

std::FILE* CreateNewFile(const std::string& path) {
  return StreamFromHandle(OpenHandle(path, GENERIC_WRITE, CREATE_NEW),
                          _O_WRONLY | _O_BINARY, "wb");
}

bool FlushFileToDisk(std::FILE* file) {
  if (std::fflush(file) != 0) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  // FlushFileBuffers needs a handle with write access, so a stream from OpenFileForReading fails
  // here.
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  return FlushFileBuffers(handle) != 0;
}

// A rename within one NTFS volume is atomic; write-through returns only once
// the rename is on disk.
bool ReplaceFileAtomically(const std::string& source,
                           const std::string& target) {
  std::wstring wide_source = Utf8ToNative(source);
  std::wstring wide_target = Utf8ToNative(target);
  if (wide_source.empty() || wide_target.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of becoming a copy and a
  // delete, which would not be one step.
  return MoveFileExW(wide_source.c_str(), wide_target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool RemoveFile(const std::string& path) {
  std::wstring wide_path = Utf8ToNative(path);
  return !wide_path.empty() && DeleteFileW(wide_path.c_str()) != 0;
}

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

int LastErrorCode() { return static_cast<int>(GetLastError()); }

}  // namespace internal
}  // namespace heartbeat
}  // namespace firebase
