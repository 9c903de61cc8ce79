/*
 * Fetches an offered package into a part file, checks its length and signature, and only then
 * gives it its final name. DownloadUpdate leads: it takes a final file that still checks, or else
 * has FetchFrom add to the part file and CheckPackageFile judge the whole. The part file is the
 * only state kept between calls, its size being the offset to go on from. Refuse deletes the file
 * it is given, while Fail touches none, so the choice between them decides whether a later call
 * can resume.
 */
#include <windows.h>

#include <cstdio>

#include "firebase_app/log.h"
#include "firebase_app/support/app_data_dir.h"
#include "firebase_app/support/text_conversion.h"
#include "updates/update_download.h"
#include "updates/update_signature.h"

namespace corvane_update {
namespace {

// Bounds each step of a download (see HttpRequest::timeout).
constexpr std::chrono::milliseconds kDownloadTimeout{60000};

// Closes its handle at the end of the scope, which covers the many early returns below. Copying is
// ruled out because two owners would close the same handle twice.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (valid()) ::CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool valid() const {
    // Both values mean failure: CreateFileW returns INVALID_HANDLE_VALUE, CreateFileMappingW
    // returns null.
    return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr;
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

std::string SystemError(const char* what, DWORD code) {
  return std::string(what) + " failed (error " + std::to_string(code) + ")";
}

// The size of the file at `path`; false when there is none.
bool FileSize(const std::wstring& path, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A directory of that name counts as no file.
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  *size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return true;
}

void RemoveFile(const std::wstring& path) {
  // A file that is already gone is no failure, so callers need not look first.
  if (!::DeleteFileW(path.c_str()) &&
      ::GetLastError() != ERROR_FILE_NOT_FOUND) {
    firebase::LogWarning("update: cannot remove %s (error %lu)",
                         firebase::NativeToUtf8(path).c_str(),
                         ::GetLastError());
  }
}

// Refuses `path` (removes it) and logs why.
DownloadResult Refuse(const std::wstring& path, const std::string& reason) {
  RemoveFile(path);
  firebase::LogWarning("update: %s: %s; the file is removed",
                       firebase::NativeToUtf8(path).c_str(), reason.c_str());
  DownloadResult result;
  result.error = reason;
  return result;
}

// Unlike Refuse, leaves the disk as it is; a caller that wants the part gone removes it first.
DownloadResult Fail(const std::string& reason) {
  firebase::LogWarning("update: %s", reason.c_str());
  DownloadResult result;
  result.error = reason;
  return result;
}

// Cuts the file at `path` back to `size` bytes.
void Truncate(const std::wstring& path, uint64_t size) {
  FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(size);
  if (!file.valid() ||
      !::SetFilePointerEx(file.get(), position, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(file.get())) {
    firebase::LogWarning("update: cannot cut back %s (error %lu)",
                         firebase::NativeToUtf8(path).c_str(),
                         ::GetLastError());
  }
}

// One request for the bytes from `offset` on, appended to the part file at
// that offset. `*written` counts the bytes written. Returns the response.
HttpResponse FetchFrom(const UpdateOffer& offer, const std::wstring& part,
                       uint64_t offset, const HttpSender& send,
                       uint64_t* written, std::string* file_error) {
  *written = 0;
  HttpResponse failed;
  // OPEN_ALWAYS creates the part file for a first download and keeps the content of one to be
  // resumed.
  FileHandle file(::CreateFileW(part.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
  if (!file.valid()) {
    *file_error = SystemError("opening the part file", ::GetLastError());
    return failed;
  }
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  // Moving the end as well as the position drops whatever lies beyond the offset. With offset 0
  // this empties an old part file even if removing it had failed.
  if (!::SetFilePointerEx(file.get(), position, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(file.get())) {
    *file_error = SystemError("setting the part file's end", ::GetLastError());
    return failed;
  }
  HttpRequest request;
  request.url = offer.url;
  request.range_start = offset;
  request.timeout = kDownloadTimeout;
  // One byte more than the rest of the package: a longer answer fails.
  request.max_response_bytes = offer.length - offset + 1;
  // For a package of 100 bytes with 40 on disk, room is 60 and the response limit above is 61.
  const uint64_t room = offer.length - offset;
  // The sink holds references to locals of this function, so it must not be called after send has
  // returned.
  HttpBodySink sink = [&](const char* data, size_t size) {
    // Tested before writing, so the part file never grows past the feed's length.
    if (*written + size > room) {
      *file_error = "the server sends more than the feed's length (" +
                    std::to_string(offer.length) + " bytes)";
      return false;
    }
    DWORD done = 0;
    if (!::WriteFile(file.get(), data, static_cast<DWORD>(size), &done,
                     nullptr) ||
        done != size) {
      *file_error = SystemError("writing the part file", ::GetLastError());
      return false;
    }
    *written += size;
    return true;
  };
  return send(request, sink);
}

}  // namespace

std::wstring UpdatesFolder(std::string* error) {
  std::string folder = firebase::AppDataDir("corvane/updates", true, error);
  if (folder.empty()) return std::wstring();
  std::wstring wide = firebase::Utf8ToNative(folder, error);
  // DownloadUpdate joins folder and file name with a backslash; this makes the whole path use the
  // same separator.
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

std::wstring PackageFileName(const UpdateVersion& version) {
  return L"corvane-" + firebase::Utf8ToNative(version.ToString()) + L"-x64.msi";
}

bool CheckPackageFile(const std::wstring& path, uint64_t length,
                      const std::string& signature,
                      const std::string& public_key, std::string* error) {
  // Sharing for reading only: while this handle is open, nobody else can open the file to write or
  // delete it, so the bytes cannot change during the check.
  FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
  if (!file.valid()) {
    *error = SystemError("opening the package", ::GetLastError());
    return false;
  }
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.get(), &size)) {
    *error = SystemError("reading the package's size", ::GetLastError());
    return false;
  }
  if (static_cast<uint64_t>(size.QuadPart) != length) {
    *error = "the package has " + std::to_string(size.QuadPart) +
             " bytes, the feed says " + std::to_string(length);
    return false;
  }
  // An empty file cannot be mapped, and the upper bound limits how much address space the view
  // takes.
  if (length == 0 || length > kMaxPackageBytes) {
    *error = "the package's length is out of range";
    return false;
  }
  // Mapped rather than read: a package may be large, and Ed25519 needs
  // all of it at once.
  FileHandle mapping(
      ::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping.valid()) {
    *error = SystemError("mapping the package", ::GetLastError());
    return false;
  }
  const void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) {
    *error = SystemError("mapping the package", ::GetLastError());
    return false;
  }
  bool verified = VerifyPackageSignature(static_cast<const uint8_t*>(view),
                                         static_cast<size_t>(length), signature,
                                         public_key);
  ::UnmapViewOfFile(view);
  if (!verified) {
    *error = "the package's signature does not verify with the build's key";
    return false;
  }
  return true;
}

DownloadResult DownloadUpdate(const UpdateOffer& offer,
                              const std::string& public_key,
                              const std::wstring& folder,
                              const HttpSender& send) {
  const std::wstring final_path =
      folder + L"\\" + PackageFileName(offer.version);
  const std::wstring part = final_path + L".partial";
  std::string error;

  uint64_t size = 0;
  if (FileSize(final_path, &size)) {
    if (CheckPackageFile(final_path, offer.length, offer.signature, public_key,
                         &error)) {
      DownloadResult result;
      result.ok = true;
      result.path = final_path;
      return result;
    }
    // Only the removal and the log line are wanted here; the result is dropped and the download
    // goes on.
    Refuse(final_path, error);
  }

  uint64_t offset = 0;
  if (FileSize(part, &size)) {
    // A part longer than the package cannot be its beginning. One of exactly the right length
    // skips the loop and goes straight to the check.
    if (size > offer.length) {
      RemoveFile(part);
    } else {
      // The bytes on disk are taken on without a check at this point; the signature, made over the
      // whole file, covers them at the end.
      offset = size;
    }
  }
  // At most two requests: a resumed one, and one from the start when the
  // server does not resume.
  for (int attempt = 0; offset < offer.length && attempt < 2; ++attempt) {
    uint64_t written = 0;
    std::string file_error;
    HttpResponse response =
        FetchFrom(offer, part, offset, send, &written, &file_error);
    // Comes before any look at the response, which is only a default one when the part file could
    // not be opened.
    if (!file_error.empty()) return Refuse(part, file_error);
    // A 206 counts only as the answer to a request with an offset; for a download from the start
    // it is a failure.
    bool resumed = offset > 0 && response.status == 206;
    if (response.status == 200 && offset > 0) {
      // The server sent the whole file, not the rest: what was written
      // after the part is the package's start. Start again.
      RemoveFile(part);
      offset = 0;
      continue;
    }
    if (response.status != 200 && !resumed) {
      // Keep what came before (unless the server says it has no such
      // range); drop what this answer added.
      if (response.status == 416 || offset == 0) {
        RemoveFile(part);
      } else if (written > 0) {
        // The body of an error answer went through the sink too. With 40 bytes kept and an error
        // page of 10, the file has 50 and is cut back to 40, or the page would pass for package
        // data on the next attempt.
        Truncate(part, offset);
      }
      return Fail(response.status == 0
                      ? "downloading " + offer.url + ": " + response.error_text
                      : "downloading " + offer.url + ": HTTP " +
                            std::to_string(response.status));
    }
    // Counted even when the transfer failed, as these bytes are already in the file.
    offset += written;
    if (response.error != 0) {
      if (response.error == ERROR_MORE_DATA) {
        return Refuse(part, "the server sends more than the feed's length (" +
                                std::to_string(offer.length) + " bytes)");
      }
      // The part stays. If 40 of 100 bytes arrived, the next call finds a file of 40 bytes and
      // asks for the rest from offset 40.
      return Fail("downloading " + offer.url + " was cut off after " +
                  std::to_string(offset) + " of " +
                  std::to_string(offer.length) + " bytes (" +
                  response.error_text + "); it resumes at the next check");
    }
    // An answer may also end early without an error; the part is kept in the same way.
    if (offset < offer.length) {
      return Fail("downloading " + offer.url + " ended after " +
                  std::to_string(offset) + " of " +
                  std::to_string(offer.length) +
                  " bytes; it resumes at the next check");
    }
  }
  if (offset < offer.length) {
    return Fail("downloading " + offer.url + ": the server does not resume");
  }
  if (!CheckPackageFile(part, offer.length, offer.signature, public_key,
                        &error)) {
    return Refuse(part, error);
  }
  // CheckPackageFile has closed its handle by now; as it does not share deletion, the rename would
  // fail while it was open. Replacing covers an old final file that Refuse could not remove.
  if (!::MoveFileExW(part.c_str(), final_path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Refuse(part,
                  SystemError("naming the checked package", ::GetLastError()));
  }
  firebase::LogInfo("update: %s is checked",
                    firebase::NativeToUtf8(final_path).c_str());
  DownloadResult result;
  result.ok = true;
  result.path = final_path;
  return result;
}

}  // namespace corvane_update
