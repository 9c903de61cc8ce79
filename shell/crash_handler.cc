#include "shell/crash_handler.h"

#include <windows.h>

#include <dbghelp.h>
#include <shlobj.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "firebase_app/support/startup_trace.h"
#include "shell/minidump_codeview.h"

namespace {

constexpr wchar_t kSettingsKey[] = L"Software\\corvane";
constexpr wchar_t kSwitchValue[] = L"CrashDumps";
// <local application data>\<kAppFolder>\<kDumpFolder>.
constexpr wchar_t kAppFolder[] = L"corvane";
constexpr wchar_t kDumpFolder[] = L"crashes";
constexpr wchar_t kDumpPattern[] = L"corvane-*.dmp";

constexpr MINIDUMP_TYPE kDumpType =
    static_cast<MINIDUMP_TYPE>(MiniDumpNormal | MiniDumpWithThreadInfo);

// abort() raises no exception; the dump records this code for it
// (STATUS_FATAL_APP_EXIT), and the process ends as abort() ends it.
constexpr DWORD kAbortExceptionCode = 0x40000015;
constexpr UINT kAbortExitCode = 3;

// Reserved, not committed: the dump writer's own stack depth.
constexpr SIZE_T kWriterStackBytes = 512 * 1024;
// A writer that hangs (a lock held by a crashed thread) must not keep the
// process alive.
constexpr DWORD kWriteTimeoutMilliseconds = 60000;

using MiniDumpWriteDumpFunction = decltype(&::MiniDumpWriteDump);

// Filled by the writer thread before it waits, and by the first crashing
// thread before it wakes the writer; read by the other side afterwards.
struct CrashState {
  HANDLE request = nullptr;  // Set by the crashing thread.
  HANDLE written = nullptr;  // Set by the writer when it is done.
  DWORD writer_thread_id = 0;
  volatile LONG claimed = 0;  // 1 once a thread crashed.

  EXCEPTION_POINTERS* exception = nullptr;
  DWORD crashed_thread_id = 0;
  UINT exit_code = 0;

  // The filter that was in place before ours: the C runtime's, which lets
  // the C++ runtime's exceptions go on and runs signal handlers.
  LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;
};

CrashState g_crash;

// One line on standard error and the debugger output. Standard error is
// looked up now: the console may have been attached after the start.
void Report(const std::wstring& line) {
  ::OutputDebugStringW((line + L"\n").c_str());
  HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  DWORD mode = 0;
  if (::GetConsoleMode(error, &mode)) {
    std::wstring text = line + L"\r\n";
    ::WriteConsoleW(error, text.data(), static_cast<DWORD>(text.size()),
                    &written, nullptr);
    return;
  }
  std::wstring text = line + L"\n";
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
  if (size <= 0) return;
  std::string bytes(size, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        &bytes[0], size, nullptr, nullptr);
  ::WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
              nullptr);
}

void ReportNotWritten(const std::wstring& step, DWORD error) {
  Report(L"Crash dump not written: " + step + L" failed with error " +
         std::to_wstring(error) + L".");
}

// <local application data>\corvane\crashes, created; empty (the reason
// reported) when it cannot be.
std::wstring DumpFolder() {
  PWSTR local = nullptr;
  HRESULT result =
      ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local);
  std::wstring folder = SUCCEEDED(result) ? std::wstring(local) : L"";
  ::CoTaskMemFree(local);
  if (folder.empty()) {
    ReportNotWritten(L"finding the local application data folder",
                     static_cast<DWORD>(result));
    return L"";
  }
  folder = folder + L"\\" + kAppFolder;
  ::CreateDirectoryW(folder.c_str(), nullptr);
  folder = folder + L"\\" + kDumpFolder;
  if (!::CreateDirectoryW(folder.c_str(), nullptr) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS) {
    ReportNotWritten(L"creating the folder " + folder, ::GetLastError());
    return L"";
  }
  return folder;
}

std::wstring DumpFileName() {
  SYSTEMTIME now;
  ::GetSystemTime(&now);
  wchar_t name[64];
  std::swprintf(name, 64, L"corvane-%04u%02u%02u-%02u%02u%02u-%lu.dmp",
                now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                now.wSecond, ::GetCurrentProcessId());
  return name;
}

// Removes the oldest dumps of `folder` (by last write, then by name) until
// kKeptCrashDumps are left.
void RemoveOldDumps(const std::wstring& folder) {
  struct Dump {
    ULONGLONG written;
    std::wstring name;
  };
  std::vector<Dump> dumps;
  WIN32_FIND_DATAW found;
  HANDLE search =
      ::FindFirstFileW((folder + L"\\" + kDumpPattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    ULARGE_INTEGER written;
    written.LowPart = found.ftLastWriteTime.dwLowDateTime;
    written.HighPart = found.ftLastWriteTime.dwHighDateTime;
    dumps.push_back({written.QuadPart, found.cFileName});
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  if (dumps.size() <= static_cast<size_t>(kKeptCrashDumps)) return;
  std::sort(dumps.begin(), dumps.end(), [](const Dump& a, const Dump& b) {
    return a.written != b.written ? a.written < b.written : a.name < b.name;
  });
  size_t excess = dumps.size() - kKeptCrashDumps;
  for (size_t i = 0; i < excess; ++i) {
    ::DeleteFileW((folder + L"\\" + dumps[i].name).c_str());
  }
}

void WriteDump(MiniDumpWriteDumpFunction write_dump) {
  if (write_dump == nullptr) {
    ReportNotWritten(L"loading dbghelp.dll", ERROR_MOD_NOT_FOUND);
    return;
  }
  std::wstring folder = DumpFolder();
  if (folder.empty()) return;
  std::wstring path = folder + L"\\" + DumpFileName();
  HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ReportNotWritten(L"creating " + path, ::GetLastError());
    return;
  }
  MINIDUMP_EXCEPTION_INFORMATION exception;
  exception.ThreadId = g_crash.crashed_thread_id;
  exception.ExceptionPointers = g_crash.exception;
  exception.ClientPointers = FALSE;
  BOOL ok = write_dump(::GetCurrentProcess(), ::GetCurrentProcessId(), file,
                       kDumpType, &exception, nullptr, nullptr);
  DWORD error = ::GetLastError();
  // Without the build ids the dump's modules cannot be matched with their
  // symbols; a dump that lacks some is still worth keeping.
  if (ok) AddCodeViewRecords(file);
  ::CloseHandle(file);
  if (!ok) {
    ::DeleteFileW(path.c_str());
    ReportNotWritten(L"MiniDumpWriteDump", error);
    return;
  }
  Report(L"Crash dump written: " + path);
  RemoveOldDumps(folder);
}

// The writer thread: gets ready at start, off the main thread, then sleeps
// until a crash. dbghelp.dll comes from the system folder only, never from
// the program's folder.
DWORD WINAPI WriterMain(void*) {
  HMODULE dbghelp =
      ::LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  auto write_dump = dbghelp ? reinterpret_cast<MiniDumpWriteDumpFunction>(
                                  reinterpret_cast<void (*)()>(::GetProcAddress(
                                      dbghelp, "MiniDumpWriteDump")))
                            : nullptr;
  firebase::TraceStartup("crash-writer-ready");
  ::WaitForSingleObject(g_crash.request, INFINITE);
  WriteDump(write_dump);
  ::SetEvent(g_crash.written);
  return 0;
}

// Every crash ends here, on the thread that crashed. Only the first is
// written up; a thread that crashes meanwhile waits for the end.
[[noreturn]] void HandleCrash(EXCEPTION_POINTERS* exception, UINT exit_code) {
  bool first = ::InterlockedCompareExchange(&g_crash.claimed, 1, 0) == 0;
  if (::GetCurrentThreadId() == g_crash.writer_thread_id) {
    // The writer itself crashed: nothing more can be written.
    ::TerminateProcess(::GetCurrentProcess(),
                       first ? exit_code : g_crash.exit_code);
  }
  if (first) {
    g_crash.exception = exception;
    g_crash.crashed_thread_id = ::GetCurrentThreadId();
    g_crash.exit_code = exit_code;
    ::SetEvent(g_crash.request);
    ::WaitForSingleObject(g_crash.written, kWriteTimeoutMilliseconds);
  } else {
    ::WaitForSingleObject(g_crash.written, INFINITE);
  }
  ::TerminateProcess(::GetCurrentProcess(), exit_code);
  for (;;) ::Sleep(INFINITE);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  if (g_crash.previous_filter != nullptr &&
      g_crash.previous_filter(exception) == EXCEPTION_CONTINUE_EXECUTION) {
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  HandleCrash(exception, exception->ExceptionRecord->ExceptionCode);
}

// A stack overflow leaves too little stack for the search of the
// thread's frames for a handler (Wine then ends the thread alone, and the
// process hangs), so it is written up before that search. A program that
// means to survive its stack overflows cannot use this handler.
LONG WINAPI OnStackOverflow(EXCEPTION_POINTERS* exception) {
  if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  HandleCrash(exception, EXCEPTION_STACK_OVERFLOW);
}

// abort(), and std::terminate() through it, raise SIGABRT on the thread that
// calls it: the dump shows that thread from here.
void __cdecl OnAbort(int) {
  CONTEXT context;
  ::RtlCaptureContext(&context);
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = kAbortExceptionCode;
  record.ExceptionAddress = reinterpret_cast<void*>(context.Rip);
  EXCEPTION_POINTERS pointers = {&record, &context};
  HandleCrash(&pointers, kAbortExitCode);
}

bool DumpsTurnedOff() {
  DWORD value = 1;
  DWORD size = sizeof(value);
  return ::RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kSwitchValue,
                        RRF_RT_REG_DWORD, nullptr, &value,
                        &size) == ERROR_SUCCESS &&
         value == 0;
}

}  // namespace

void InstallCrashHandler() {
  firebase::ScopedStartupTrace trace("crash-handler");
  if (DumpsTurnedOff()) return;
  g_crash.request = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_crash.written = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_crash.request == nullptr || g_crash.written == nullptr) return;
  HANDLE writer = ::CreateThread(nullptr, kWriterStackBytes, &WriterMain,
                                 nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                 &g_crash.writer_thread_id);
  if (writer == nullptr) return;
  ::CloseHandle(writer);
  ::AddVectoredExceptionHandler(1, &OnStackOverflow);
  g_crash.previous_filter =
      ::SetUnhandledExceptionFilter(&OnUnhandledException);
  std::signal(SIGABRT, &OnAbort);
}
