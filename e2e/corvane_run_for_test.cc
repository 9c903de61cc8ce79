#include "e2e/corvane_run_for_test.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <tlhelp32.h>

#include "updates/command_line_quote.h"

namespace corvane_e2e {
namespace {

constexpr wchar_t kUserShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell "
    L"Folders";
constexpr wchar_t kLocalAppData[] = L"Local AppData";
// What the prefix's Local AppData setting holds (scripts/lib/wine.sh).
constexpr wchar_t kLocalAppDataVariable[] = L"CORVANE_LOCAL_APPDATA";

// ERROR_SUCCESS when the prefix's Local AppData setting is the variable, so
// that each process's own value of it is its folder.
LSTATUS PrefixNamesTheVariable() {
  wchar_t value[MAX_PATH];
  DWORD size = sizeof(value);
  // RRF_NOEXPAND keeps the percent signs, since the comparison below is with the literal text
  // %CORVANE_LOCAL_APPDATA%. A missing value, another type or one too long for the buffer comes
  // back as the call's own error.
  LSTATUS status = ::RegGetValueW(
      HKEY_CURRENT_USER, kUserShellFolders, kLocalAppData,
      RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value, &size);
  if (status != ERROR_SUCCESS) return status;
  return std::wstring(value) ==
                 std::wstring(L"%") + kLocalAppDataVariable + L"%"
             ? ERROR_SUCCESS
             : ERROR_INVALID_DATA;
}

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  // The first call only asks for the length. As the text's size is passed instead of -1, no
  // terminating null is counted. The call fails on a size of 0, hence the early return for empty
  // text.
  int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(size, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        &wide[0], size);
  return wide;
}

// An inheritable handle of a new file, for a child's standard stream.
HANDLE CreateOutputFile(const fs::path& path) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  // The wide sharing lets tests read the file while the child still writes to it. CREATE_ALWAYS
  // empties a file left by an earlier run. A failure gives INVALID_HANDLE_VALUE, which callers
  // check.
  return ::CreateFileW(path.wstring().c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Closes its handle at the end of the scope, on early returns too. It skips both values that can
// mean "no handle". Don't copy one, or the handle would be closed twice.
struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) {
      ::CloseHandle(handle);
    }
  }
};

// EnumWindows callback. The context is a pair: the process id to look for goes in, the window
// found comes out. FALSE stops the enumeration, so the first visible window wins.
BOOL CALLBACK FindVisibleWindowOf(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<std::pair<DWORD, HWND>*>(context);
  DWORD process_id = 0;
  ::GetWindowThreadProcessId(window, &process_id);
  if (process_id != search->first || !::IsWindowVisible(window)) return TRUE;
  search->second = window;
  return FALSE;
}

// One pass over `path`: removes every file and folder under it that can be
// removed, and then itself; a link is removed, never followed. True when
// nothing is left. (std::filesystem::remove_all of mingw's library goes on
// for ever over a file that another process keeps open shared for deletion:
// deleted, it stays listed until that process closes it. A process stuck in
// Wine's start-up did so with its run's output file and hung a suite.)
bool RemoveTree(const fs::path& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    ::SetFileAttributesW(path.c_str(),
                         attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return ::DeleteFileW(path.c_str()) != FALSE;
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW((path / L"*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") RemoveTree(path / name);
      } while (::FindNextFileW(find, &entry));
      ::FindClose(find);
    }
  }
  return ::RemoveDirectoryW(path.c_str()) != FALSE;
}

}  // namespace

// Removes `folder`, waiting a little for programs of runs that have just
// ended: the crash handler process of a copy of the bundle ends a moment
// after its corvane.exe, and until then its image file cannot be removed.
// A folder left behind would hold the next run's copy of the bundle (Wine
// reuses process ids, and so these folders' names).
bool RemoveFolderOfEndedRuns(const fs::path& folder) {
  const ULONGLONG give_up_at = ::GetTickCount64() + 5000;
  for (;;) {
    if (RemoveTree(folder)) return true;
    if (::GetTickCount64() >= give_up_at) return false;
    ::Sleep(50);
  }
}

namespace {

// The program's own handler ends with its corvane.exe (or soon after, when
// it sends a report): waits that long, then ends what is left, so that a
// test's folders can go. Under Wine, a handler whose corvane.exe was ended
// while it was being started can stay in Wine's start-up for good, which
// TerminateProcess does not end (it has no thread yet): its run folder is
// then left in part, and scripts/lib/wine-test-run keeps it off CTest's
// pipe.
void EndCrashHandlerOf(DWORD process_id) {
  constexpr ULONGLONG kHandlerEndMilliseconds = 12000;
  const ULONGLONG give_up_at = ::GetTickCount64() + kHandlerEndMilliseconds;
  for (;;) {
    DWORD handler_id = 0;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
      if (entry.th32ParentProcessID == process_id &&
          _wcsicmp(entry.szExeFile, L"corvane_crash_handler.exe") == 0) {
        handler_id = entry.th32ProcessID;
        break;
      }
    }
    ::CloseHandle(snapshot);
    if (handler_id == 0) return;
    if (::GetTickCount64() >= give_up_at) {
      HANDLE handler =
          ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, handler_id);
      if (handler == nullptr) return;
      ::TerminateProcess(handler, 1);
      ::WaitForSingleObject(handler, 5000);
      ::CloseHandle(handler);
      return;
    }
    ::Sleep(50);
  }
}

}  // namespace

fs::path BundleDirectory() {
  wchar_t path[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  // The bundle lies beside the directory that holds the test program: for C:\out\tests\e2e.exe
  // this gives C:\out\bundle.
  return fs::path(std::wstring(path, length)).parent_path().parent_path() /
         L"bundle";
}

RunFolder::RunFolder(const std::string& name) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  root_ = fs::path(temp) /
          (L"corvane_e2e_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
           Utf8ToWide(name));
  RemoveFolderOfEndedRuns(root_);
  fs::create_directories(work());
  fs::create_directories(local());

  redirect_status_ = PrefixNamesTheVariable();
  wchar_t value[MAX_PATH];
  DWORD length =
      ::GetEnvironmentVariableW(kLocalAppDataVariable, value, MAX_PATH);
  had_value_ = length > 0 && length < MAX_PATH;
  if (had_value_) value_.assign(value, length);
  if (!::SetEnvironmentVariableW(kLocalAppDataVariable,
                                 local().wstring().c_str()) &&
      redirect_status_ == ERROR_SUCCESS) {
    redirect_status_ = static_cast<LSTATUS>(::GetLastError());
  }
}

RunFolder::~RunFolder() {
  ::SetEnvironmentVariableW(kLocalAppDataVariable,
                            had_value_ ? value_.c_str() : nullptr);
  RemoveFolderOfEndedRuns(root_);
}

// The output files lie in the folder's root under fixed names, so a second run in the same folder
// empties those of the first.
CorvaneRun::CorvaneRun(const fs::path& bundle, const RunFolder& folder,
                       const std::vector<std::string>& arguments, bool report)
    : CorvaneRun(bundle,
                 RunPlace{folder.work(), folder.root() / "stdout.txt",
                          folder.root() / "stderr.txt"},
                 arguments, report) {}

CorvaneRun::CorvaneRun(const fs::path& bundle, const RunPlace& place,
                       const std::vector<std::string>& arguments, bool report,
                       bool suspended, bool single_instance)
    : out_path_(place.out), err_path_(place.err) {
  std::wstring exe = (bundle / L"corvane.exe").wstring();
  std::wstring command_line = corvane_update::QuoteArgument(exe);
  if (!single_instance) command_line += L" --new-instance";
  for (const std::string& argument : arguments) {
    command_line += L" " + corvane_update::QuoteArgument(Utf8ToWide(argument));
  }
  HandleCloser out{CreateOutputFile(out_path_)};
  HandleCloser err{CreateOutputFile(err_path_)};
  if (out.handle == INVALID_HANDLE_VALUE ||
      err.handle == INVALID_HANDLE_VALUE) {
    start_error_ = ::GetLastError();
    return;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = out.handle;
  startup.hStdError = err.handle;
  ::SetEnvironmentVariableW(L"CORVANE_APP_REPORT", report ? L"1" : nullptr);
  started_at_ = ::GetTickCount64();
  started_ =
      ::CreateProcessW(exe.c_str(), &command_line[0], nullptr, nullptr, TRUE,
                       suspended ? CREATE_SUSPENDED : 0, nullptr,
                       place.work.wstring().c_str(), &startup, &process_);
  if (!started_) start_error_ = ::GetLastError();
  ::SetEnvironmentVariableW(L"CORVANE_APP_REPORT", nullptr);
}

CorvaneRun::~CorvaneRun() {
  if (!started_) return;
  if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(process_.hProcess, 99);
    ::WaitForSingleObject(process_.hProcess, 10000);
  }
  EndCrashHandlerOf(process_.dwProcessId);
  ::CloseHandle(process_.hProcess);
  ::CloseHandle(process_.hThread);
}

// For a run started suspended. The clock starts anew, so time spent suspended doesn't count. The
// error is written only on failure.
bool CorvaneRun::Resume(DWORD* error) {
  started_at_ = ::GetTickCount64();
  if (::ResumeThread(process_.hThread) == static_cast<DWORD>(-1)) {
    *error = ::GetLastError();
    return false;
  }
  return true;
}

bool CorvaneRun::running() const {
  return started_ &&
         ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

HWND CorvaneRun::WaitForVisibleWindow() {
  if (!started_) return nullptr;
  for (DWORD waited = 0; waited < kGiveUpMilliseconds; waited += 20) {
    std::pair<DWORD, HWND> search(process_.dwProcessId, nullptr);
    ::EnumWindows(&FindVisibleWindowOf, reinterpret_cast<LPARAM>(&search));
    if (search.second) return search.second;
    // The wait doubles as the polling pause and ends the search early once the process has exited.
    if (::WaitForSingleObject(process_.hProcess, 20) == WAIT_OBJECT_0) {
      return nullptr;
    }
  }
  return nullptr;
}

bool CorvaneRun::WaitForOutLine(const std::string& line) {
  if (!started_) return false;
  for (DWORD waited = 0; waited < kGiveUpMilliseconds; waited += 50) {
    for (const std::string& out_line : OutLines()) {
      if (out_line == line) return true;
    }
    if (::WaitForSingleObject(process_.hProcess, 50) == WAIT_OBJECT_0) {
      // Reads once more, as the child may have written the line after the last look and before it
      // ended.
      for (const std::string& out_line : OutLines()) {
        if (out_line == line) return true;
      }
      return false;
    }
  }
  return false;
}

bool CorvaneRun::WaitForExit(DWORD milliseconds) {
  if (!started_) return false;
  if (::WaitForSingleObject(process_.hProcess, milliseconds) != WAIT_OBJECT_0) {
    return false;
  }
  // Measured up to the moment this call sees the exit, so calling it late makes the time longer.
  // On false, neither the time nor the exit code is set.
  run_milliseconds_ = ::GetTickCount64() - started_at_;
  ::GetExitCodeProcess(process_.hProcess, &exit_code_);
  return true;
}

std::string CorvaneRun::out() const { return ReadFileBytes(out_path_); }
std::string CorvaneRun::err() const { return ReadFileBytes(err_path_); }

std::vector<std::string> CorvaneRun::OutLines() const {
  return SplitLines(out());
}
std::vector<std::string> CorvaneRun::ErrLines() const {
  return SplitLines(err());
}

int ForceEndWithTaskkill(DWORD process_id, std::string* output) {
  wchar_t system[MAX_PATH];
  UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  std::wstring exe = std::wstring(system, length) + L"\\taskkill.exe";
  std::wstring command_line = corvane_update::QuoteArgument(exe) +
                              L" /F /PID " + std::to_wstring(process_id);
  // Its messages go to a file of its own, not into the test's output.
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  fs::path out_path =
      fs::path(temp) / (L"corvane_e2e_taskkill_" +
                        std::to_wstring(::GetCurrentProcessId()) + L".txt");
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  {
    HandleCloser out{CreateOutputFile(out_path)};
    if (out.handle == INVALID_HANDLE_VALUE) {
      *output = "cannot create " + out_path.u8string() + ", error " +
                std::to_string(::GetLastError());
      return -1;
    }
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out.handle;
    startup.hStdError = out.handle;
    if (!::CreateProcessW(exe.c_str(), &command_line[0], nullptr, nullptr, TRUE,
                          0, nullptr, nullptr, &startup, &process)) {
      *output = "cannot start taskkill.exe, error " +
                std::to_string(::GetLastError());
      return -1;
    }
  }
  HandleCloser process_handle{process.hProcess};
  HandleCloser thread_handle{process.hThread};
  if (::WaitForSingleObject(process.hProcess, kGiveUpMilliseconds) !=
      WAIT_OBJECT_0) {
    *output = "taskkill.exe did not end in time";
    return -1;
  }
  DWORD exit_code = 0;
  if (!::GetExitCodeProcess(process.hProcess, &exit_code)) {
    *output = "no exit code of taskkill.exe, error " +
              std::to_string(::GetLastError());
    return -1;
  }
  *output = ReadFileBytes(out_path);
  std::error_code ignored;
  fs::remove(out_path, ignored);
  return static_cast<int>(exit_code);
}

// Takes both line endings: "a\r\n\r\nb" gives "a", "" and "b". A newline at the very end adds no
// empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A file that can't be opened gives an empty string, the same as an empty file.
std::string ReadFileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

bool WriteFileBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

bool SetTimesBack(const fs::path& path, int seconds, DWORD* error) {
  HANDLE file =
      ::CreateFileW(path.wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = ::GetLastError();
    return false;
  }
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER time;
  time.LowPart = now.dwLowDateTime;
  time.HighPart = now.dwHighDateTime;
  // FILETIME counts units of 100 nanoseconds, 10,000,000 to a second, so 60 seconds take off
  // 600,000,000. The union joins both halves so that the subtraction borrows correctly.
  time.QuadPart -= static_cast<ULONGLONG>(seconds) * 10000000ULL;
  FILETIME past = {time.LowPart, time.HighPart};
  bool set = ::SetFileTime(file, &past, &past, &past) != 0;
  if (!set) *error = ::GetLastError();
  ::CloseHandle(file);
  return set;
}

int RunUnixProgram(const std::string& program,
                   const std::vector<std::string>& arguments,
                   std::string* output) {
  // Wine starts a Unix program without a process object to wait for, so a
  // shell runs it and leaves its exit code in a file once it has ended.
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  fs::path base = fs::path(temp) / (L"corvane_e2e_unix_" +
                                    std::to_wstring(::GetCurrentProcessId()));
  fs::path script = base;
  script += L".sh";
  fs::path out = base;
  out += L".out";
  fs::path status = base;
  status += L".status";
  std::error_code ignored;
  fs::remove(out, ignored);
  fs::remove(status, ignored);
  WriteFileBytes(script,
                 "out=$1; status=$2; shift 2\n"
                 "\"$@\" >\"$out\" 2>&1\n"
                 "echo $? >\"$status.tmp\"\n"
                 "mv \"$status.tmp\" \"$status\"\n");
  std::wstring command_line = L"/bin/sh";
  for (const std::string& argument :
       {UnixPathForTest(script), UnixPathForTest(out), UnixPathForTest(status),
        program}) {
    command_line += L" " + corvane_update::QuoteArgument(Utf8ToWide(argument));
  }
  for (const std::string& argument : arguments) {
    command_line += L" " + corvane_update::QuoteArgument(Utf8ToWide(argument));
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // Z: is the Linux root in every Wine prefix.
  if (!::CreateProcessW(L"Z:\\bin\\sh", &command_line[0], nullptr, nullptr,
                        FALSE, 0, nullptr, nullptr, &startup, &process)) {
    *output = "cannot start /bin/sh, error " + std::to_string(::GetLastError());
    return -1;
  }
  // Not real handles (see above); closing them is harmless.
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  for (DWORD waited = 0; waited < kGiveUpMilliseconds; waited += 20) {
    if (fs::exists(status)) {
      *output = ReadFileBytes(out);
      int code = std::atoi(ReadFileBytes(status).c_str());
      fs::remove(script, ignored);
      fs::remove(out, ignored);
      fs::remove(status, ignored);
      return code;
    }
    ::Sleep(20);
  }
  *output = program + " did not end in time";
  return -1;
}

std::string TodayUtc() {
  SYSTEMTIME now;
  ::GetSystemTime(&now);
  char text[16];
  // Zero-padded to ten characters, such as 2024-03-07, so dates in this form also sort as text.
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u", now.wYear, now.wMonth,
                now.wDay);
  return text;
}

}  // namespace corvane_e2e
