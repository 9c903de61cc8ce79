/*
 * Joins the upload rules to Windows: the registry keeps the user's answer and the installation id,
 * a folder object reads and writes dumps and logs, and the HTTP client carries the requests. A
 * sender run loads the settings, then reads the answer, and ends at the first that does not allow
 * sending, before the crashes folder is looked for. A background start copies the places into a
 * detached thread, which sets an event at its end so that the starter can wait for a limited time.
 */
#include "shell/crash_reports.h"

#include <windows.h>

#include <ntsecapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "shell/http_client.h"
#include "shell/program_path.h"

namespace {

// 1048576 bytes; ReadText gives empty text for a larger file.
constexpr uint64_t kMaxTextBytes = 1 << 20;
// How long a log file's replacement waits for another program's look at it:
// up to 2 s.
constexpr int kReplaceTries = 200;
constexpr DWORD kReplaceRetryMilliseconds = 10;

struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// CreateFileW reports failure as INVALID_HANDLE_VALUE, which a unique_ptr would take for an open
// handle. Mapped to null, it can be tested with `!` and is never passed to CloseHandle.
Handle OpenHandle(HANDLE handle) {
  return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// The names of ours are ASCII (IsCrashDumpFileName, the fixed names).
std::wstring Widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// On false, `narrow` holds the characters before the first one outside ASCII, so it is of use only
// on true.
bool NarrowAscii(const wchar_t* text, std::string* narrow) {
  narrow->clear();
  for (; *text != L'\0'; ++text) {
    if (*text >= 0x80) return false;
    narrow->push_back(static_cast<char>(*text));
  }
  return true;
}

// 116444736000000000 ticks, the start of 1970, divide to 11644473600 seconds and give 0. The
// quotient is made signed before the subtraction, so earlier times come out negative.
int64_t UnixSeconds(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  // 100-ns ticks since 1601 to seconds since 1970.
  return static_cast<int64_t>(value.QuadPart / 10000000ULL) - 11644473600LL;
}

bool IsLink(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Reads a whole regular file of at most `max_bytes`, never through a link.
// A file that another process is still writing (the handler, a dump) is
// not shared for reading and fails with ERROR_SHARING_VIOLATION.
bool ReadRegularFile(const std::wstring& path, uint64_t max_bytes,
                     std::string* bytes, std::string* problem) {
  // With FILE_FLAG_OPEN_REPARSE_POINT a link is opened itself instead of its target, so the
  // attributes below show it. They are read from the handle, not the path, and so belong to the
  // very file that is read. Sharing deletion lets others rename or delete the file meanwhile.
  Handle file = OpenHandle(::CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
      nullptr));
  if (!file) {
    *problem = "cannot open, error " + std::to_string(::GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file.get(), &info)) {
    *problem =
        "cannot read its size, error " + std::to_string(::GetLastError());
    return false;
  }
  if (IsLink(info.dwFileAttributes) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *problem = "not a regular file";
    return false;
  }
  uint64_t size =
      (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // Compared before the buffer is sized, so the limit also bounds the memory used.
  if (size > max_bytes) {
    *problem = "larger than " + std::to_string(max_bytes) + " bytes";
    return false;
  }
  bytes->resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < bytes->size()) {
    // ReadFile counts in a DWORD, so a large file is read in pieces of at most 1 MiB: 2.5 MiB take
    // two full pieces and a half one.
    DWORD chunk =
        static_cast<DWORD>(std::min<size_t>(bytes->size() - done, 1 << 20));
    DWORD read = 0;
    if (!::ReadFile(file.get(), &(*bytes)[done], chunk, &read, nullptr)) {
      *problem = "cannot read, error " + std::to_string(::GetLastError());
      return false;
    }
    // The file ended before the size read earlier. The buffer is cut to what was read, and this
    // counts as success.
    if (read == 0) break;
    done += read;
  }
  bytes->resize(done);
  return true;
}

// Holds the lock for as long as it lives; destroying it closes the handle and so lets the next
// opener in.
class FolderLock : public CrashFolderLock {
 public:
  explicit FolderLock(Handle file) : file_(std::move(file)) {}

 private:
  Handle file_;
};

class WindowsCrashReportFolder : public CrashReportFolder {
 public:
  // Decided once, here: a folder created later is not noticed by this object. An empty path, as
  // CrashFolder() returns on failure, has no attributes and leaves the folder unusable. For a link
  // the attributes are the link's own.
  explicit WindowsCrashReportFolder(const std::wstring& path) : path_(path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    usable_ = attributes != INVALID_FILE_ATTRIBUTES &&
              (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
              !IsLink(attributes);
  }

  std::vector<CrashDumpFile> ListDumps() override {
    std::vector<CrashDumpFile> dumps;
    if (!usable_) return dumps;
    WIN32_FIND_DATAW found;
    HANDLE search =
        ::FindFirstFileExW(Path("corvane-*.dmp").c_str(), FindExInfoBasic,
                           &found, FindExSearchNameMatch, nullptr, 0);
    // No match ends here too, since the search reports it as a failure.
    if (search == INVALID_HANDLE_VALUE) return dumps;
    do {
      std::string name;
      // The pattern alone is not enough: Windows may also match it against a file's short 8.3
      // name, so the real name is checked again.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
          IsLink(found.dwFileAttributes) ||
          !NarrowAscii(found.cFileName, &name) || !IsCrashDumpFileName(name)) {
        // In a do-while loop this goes to the condition, so the search still moves on to the next
        // file.
        continue;
      }
      uint64_t size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) |
                      found.nFileSizeLow;
      dumps.push_back({name, UnixSeconds(found.ftLastWriteTime), size});
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    // Oldest first. Times are whole seconds, so dumps of the same second are ordered by name to
    // keep the order fixed.
    std::sort(dumps.begin(), dumps.end(),
              [](const CrashDumpFile& a, const CrashDumpFile& b) {
                return a.time != b.time ? a.time < b.time : a.name < b.name;
              });
    return dumps;
  }

  bool ReadDump(const std::string& name, uint64_t max_bytes, std::string* bytes,
                std::string* problem) override {
    if (!usable_) {
      *problem = "the folder is not usable";
      return false;
    }
    return ReadRegularFile(Path(name), max_bytes, bytes, problem);
  }

  bool RemoveDump(const std::string& name) override {
    return usable_ && ::DeleteFileW(Path(name).c_str());
  }

  // Empty for a missing, unreadable or too large file, which the caller cannot tell from an empty
  // one.
  std::string ReadText(const std::string& name) override {
    std::string text, problem;
    if (!usable_ ||
        !ReadRegularFile(Path(name), kMaxTextBytes, &text, &problem)) {
      return std::string();
    }
    return text;
  }

  // Writes the whole text to a temporary file and then moves it over the target, so a reader finds
  // either the old text or the complete new one. The process id in the temporary name keeps two
  // processes from writing to the same file.
  bool WriteText(const std::string& name, const std::string& text) override {
    if (!usable_) return false;
    std::wstring target = Path(name);
    std::wstring temporary =
        target + L"." + std::to_wstring(::GetCurrentProcessId()) + L".tmp";
    {
      // Opened without sharing, so the handle must be closed by the end of this block: the move
      // below would fail while it is open.
      Handle file = OpenHandle(::CreateFileW(temporary.c_str(), GENERIC_WRITE,
                                             0, nullptr, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file) return false;
      DWORD written = 0;
      if (!::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()),
                       &written, nullptr) ||
          written != text.size()) {
        // Closed first, because the unshared handle would make the deletion fail.
        file.reset();
        ::DeleteFileW(temporary.c_str());
        return false;
      }
    }
    // Replacing a file that another program has open without sharing its
    // deletion (a virus scanner, an editor, a reader's poll) fails for as
    // long as it is open: tried again for a while, so that no line is lost
    // for a moment's look.
    for (int tries = 1;; ++tries) {
      if (::MoveFileExW(temporary.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
      }
      DWORD error = ::GetLastError();
      // Other errors would not pass with time and end the loop at once. The 200th failure leaves
      // before its pause, so there are at most 199 pauses of 10 ms.
      if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
          tries == kReplaceTries) {
        break;
      }
      ::Sleep(kReplaceRetryMilliseconds);
    }
    ::DeleteFileW(temporary.c_str());
    return false;
  }

  // Does not wait: null means that another holder has the lock or that the file cannot be opened.
  // The open handle is the lock, not the file's existence, so a file left behind locks nobody out.
  std::unique_ptr<CrashFolderLock> TryLock() override {
    if (!usable_) return nullptr;
    // Not shared with anyone: a second opener fails until the handle is
    // closed, which the system does when its process ends, however it ends.
    Handle file = OpenHandle(::CreateFileW(
        Path("upload.lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
        nullptr));
    if (!file) return nullptr;
    return std::make_unique<FolderLock>(std::move(file));
  }

 private:
  std::wstring Path(const std::string& name) const {
    return path_ + L"\\" + Widen(name);
  }

  std::wstring path_;
  bool usable_ = false;
};

void ReportLine(const std::string& line) {
  std::string text = "crash reports: " + line + "\n";
  ::OutputDebugStringA(text.c_str());
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// The system's random generator (RtlGenRandom, in advapi32, which every
// program of ours loads anyway; bcrypt.dll would be one more DLL at start).
bool FillRandom(void* bytes, size_t size) {
  return ::RtlGenRandom(bytes, static_cast<ULONG>(size)) != FALSE;
}

// A function of a DLL of the system folder, never of another folder.
template <typename Function>
Function SystemFunction(const wchar_t* dll, const char* name) {
  // The module is not released, because the returned pointer is valid only while it stays loaded.
  HMODULE module = ::LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  // The step through a plain function pointer type avoids the compiler's warning about casting
  // between unlike function types. A name that is not found stays null.
  return reinterpret_cast<Function>(
      reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

int64_t UnixTimeNow() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  return UnixSeconds(now);
}

}  // namespace

CrashReportPlaces CrashReportPlaces::Default() {
  CrashReportPlaces places;
  std::wstring program = ProgramFolder();
  // Without a program folder the settings path stays empty, which LoadCrashUploadSettings treats
  // as uploads off.
  if (!program.empty()) {
    places.settings_file = program + L"\\" + kCrashUploadSettingsFile;
  }
  return places;
}

std::wstring CrashReportPlaces::CrashFolder() const {
  if (!folder.empty()) return folder;
  // Loaded here, from System32: the crash handler process imports neither.
  using GetFolder = decltype(&::SHGetKnownFolderPath);
  using FreeMemory = decltype(&::CoTaskMemFree);
  // The decltype expressions above are not evaluated, so they name the functions without importing
  // them.
  auto get_folder =
      SystemFunction<GetFolder>(L"shell32.dll", "SHGetKnownFolderPath");
  auto free_memory = SystemFunction<FreeMemory>(L"ole32.dll", "CoTaskMemFree");
  if (get_folder == nullptr || free_memory == nullptr) return std::wstring();
  PWSTR local = nullptr;
  std::wstring path;
  if (SUCCEEDED(get_folder(FOLDERID_LocalAppData, 0, nullptr, &local))) {
    path = std::wstring(local) + L"\\corvane\\crashes";
  }
  // SHGetKnownFolderPath wants its result freed even when it fails; freeing null does nothing.
  free_memory(local);
  return path;
}

std::unique_ptr<CrashReportFolder> OpenCrashReportFolder(
    const std::wstring& path) {
  return std::make_unique<WindowsCrashReportFolder>(path);
}

CrashUploadSettings LoadCrashUploadSettings(const std::wstring& file,
                                            std::string* problem) {
  CrashUploadSettings settings;
  std::string text;
  // An empty name is not opened at all, so no reason has been set yet and the next line supplies
  // one.
  if (file.empty() || !ReadRegularFile(file, 64 * 1024, &text, problem)) {
    if (problem->empty()) *problem = "no settings file";
    settings.url.clear();
    return settings;
  }
  ParseCrashUploadSettings(text, &settings, problem);
  return settings;
}

// Any doubt means ask: an absent value, one of another registry type, which the flag makes fail,
// or a number such as 2.
CrashReportConsent ReadCrashReportConsent(const std::wstring& key) {
  DWORD value = 0;
  DWORD size = sizeof(value);
  LSTATUS status =
      ::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), kCrashUploadConsentValue,
                     RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS) return CrashReportConsent::kAsk;
  if (value == 1) return CrashReportConsent::kSend;
  if (value == 0) return CrashReportConsent::kNever;
  return CrashReportConsent::kAsk;
}

bool WriteCrashReportConsent(const std::wstring& key, bool send,
                             LSTATUS* error) {
  DWORD value = send ? 1 : 0;
  *error = ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(),
                             kCrashUploadConsentValue, REG_DWORD, &value,
                             sizeof(value));
  return *error == ERROR_SUCCESS;
}

std::string RandomHex(size_t bytes) {
  std::vector<UCHAR> random(bytes);
  if (!FillRandom(random.data(), random.size())) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  // The high half of each byte comes first: 0xa5 becomes "a5", and 16 bytes make 32 characters.
  for (UCHAR byte : random) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0f];
  }
  return text;
}

std::string InstallationGuid(const std::wstring& key) {
  wchar_t stored[64] = {};
  // In bytes, not characters: 128 for the 64 elements. A longer stored text fails to read and is
  // replaced below.
  DWORD size = sizeof(stored);
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), kInstallationGuidValue,
                     RRF_RT_REG_SZ, nullptr, stored, &size) == ERROR_SUCCESS) {
    std::string guid;
    // Only ASCII and the length are checked. A stored text that does not pass is overwritten with
    // a new id.
    if (NarrowAscii(stored, &guid) && guid.size() == 36) return guid;
  }
  uint8_t random[16];
  if (!FillRandom(random, sizeof(random))) return std::string();
  std::string guid = FormatInstallationGuid(random);
  std::wstring wide = Widen(guid);
  // The size is in bytes and includes the terminating null: (36 + 1) * 2 = 74 for 36 characters.
  if (::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), kInstallationGuidValue,
                        REG_SZ, wide.c_str(),
                        static_cast<DWORD>((wide.size() + 1) *
                                           sizeof(wchar_t))) != ERROR_SUCCESS) {
    // An id that was not stored is not handed out, since the next run would make a different one.
    return std::string();
  }
  return guid;
}

CrashSendResult RunCrashReportSender(const CrashReportPlaces& places) {
  std::string problem;
  CrashUploadSettings settings =
      LoadCrashUploadSettings(places.settings_file, &problem);
  // The rfind with position 0 tests how the text begins. A missing file gives "cannot open, error
  // 2" and stays silent, while one that is too large is reported.
  if (settings.url.empty()) {
    // A bundle built without a collector says nothing.
    if (!problem.empty() && problem.rfind("cannot open", 0) != 0) {
      ReportLine("the settings file is not used: " + problem);
    }
    return CrashSendResult();
  }
  CrashUploadUser user;
  user.consent = ReadCrashReportConsent(places.registry_key);
  // Without a yes the folder is not even looked for.
  if (user.consent != CrashReportConsent::kSend) return CrashSendResult();
  std::wstring key = places.registry_key;
  // A function instead of a value, so an id is created in the registry only if the send asks for
  // one.
  user.installation_guid = [key] { return InstallationGuid(key); };
  std::unique_ptr<CrashReportFolder> folder =
      OpenCrashReportFolder(places.CrashFolder());
  std::string random = RandomHex(16);
  // Without random bytes the run still goes on, with the milliseconds since the system started as
  // its text.
  if (random.empty()) random = std::to_string(::GetTickCount64());
  CrashSendResult result = SendPendingCrashReports(
      *folder, settings, user,
      [](const HttpRequest& request) { return SendHttpRequest(request); },
      &UnixTimeNow, random);
  for (const std::string& line : result.log) ReportLine(line);
  return result;
}

namespace {

// Starts the sender on a thread of its own; waits up to `wait_milliseconds`
// for its end. False when the thread cannot start.
bool StartSender(const CrashReportPlaces& places, DWORD wait_milliseconds) {
  // Set by the thread when it is done; the thread keeps its own reference.
  std::shared_ptr<void> done(::CreateEventW(nullptr, TRUE, FALSE, nullptr),
                             [](HANDLE event) {
                               // A shared_ptr made from a null pointer still calls its deleter,
                               // hence the test. Without an event the sender runs all the same,
                               // but nobody can wait for it.
                               if (event != nullptr) ::CloseHandle(event);
                             });
  try {
    // Both are captured by value: the starter may return first, and the event must stay open for
    // SetEvent even after a wait that timed out. Detached, because destroying a thread object that
    // is still joinable ends the program.
    std::thread([places, done] {
      ::SetThreadPriority(::GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
      RunCrashReportSender(places);
      if (done) ::SetEvent(done.get());
    }).detach();
  } catch (const std::system_error& error) {
    ReportLine(std::string("the sender cannot start: ") + error.what());
    return false;
  }
  if (wait_milliseconds > 0 && done) {
    ::WaitForSingleObject(done.get(), wait_milliseconds);
  }
  return true;
}

}  // namespace

void StartCrashReportSender(DWORD wait_milliseconds) {
  StartSender(CrashReportPlaces::Default(), wait_milliseconds);
}

// True says that the thread started, not that anything was sent.
bool StartCrashReportSenderIn(const CrashReportPlaces& places) {
  return StartSender(places, 0);
}
