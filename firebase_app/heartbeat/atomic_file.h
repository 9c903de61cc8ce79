#ifndef FIREBASE_APP_HEARTBEAT_ATOMIC_FILE_H_
#define FIREBASE_APP_HEARTBEAT_ATOMIC_FILE_H_

#include <cstdio>
#include <string>

namespace firebase {
namespace heartbeat {
namespace internal {

// The file operations behind the heartbeat file's whole-file replacement.
// Paths are UTF-8 (converted to UTF-16 on Windows). Every file is opened in
// untranslated byte mode and shared with other processes for reading,
// writing, and (on Windows) deleting and renaming, so that our own open
// handles stand in the way of another process's replacement as little as
// the platform allows. (On Windows a replacement may still fail while
// another process reads the file; the write then reports failure and the
// heartbeat is tried again later.) On failure the functions return false
// or null and LastErrorCode() tells why.

// Creates the file `path` unless it exists; an existing file is not changed.
bool CreateFileIfMissing(const std::string& path);

// Opens the existing file `path` for reading.
std::FILE* OpenFileForReading(const std::string& path);

// Creates `path` as a new, empty file for writing; fails if it exists.
std::FILE* CreateNewFile(const std::string& path);

// Writes the stream's buffered bytes to the file and the file's content to
// the storage device. The stream stays open.
bool FlushFileToDisk(std::FILE* file);

// Replaces the file `target` (if it exists) by the file `source` in one step
// that also holds across a crash: afterwards `target` has either its old
// content or the whole new content, never a mix, and `source` is gone.
bool ReplaceFileAtomically(const std::string& source,
                           const std::string& target);

// Deletes the file `path`.
bool RemoveFile(const std::string& path);

// The id of the running process, for names unique among live processes.
unsigned long CurrentProcessId();

// The platform's code for the last failure on this thread (errno, or
// GetLastError() on Windows).
int LastErrorCode();

}  // namespace internal
}  // namespace heartbeat
}  // namespace firebase

#endif  // FIREBASE_APP_HEARTBEAT_ATOMIC_FILE_H_
