#include "shell/crash_handler.h"

#include <csignal>
#include <cstdlib>
#include <string>

#include "firebase_app/support/startup_trace.h"
#include "shell/crash_handler_protocol.h"

namespace {

constexpr wchar_t kSettingsKey[] = L"Software\\corvane";
constexpr wchar_t kSwitchValue[] = L"CrashDumps";

// abort() raises no exception; the dump records this code for it
// (STATUS_FATAL_APP_EXIT), and the process ends as abort() ends it.
constexpr DWORD kAbortExceptionCode = 0x40000015;
constexpr UINT kAbortExitCode = 3;

// What the handler needs of this process: suspend it, read it, end it.
constexpr DWORD kParentAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ |
                                PROCESS_SUSPEND_RESUME | PROCESS_TERMINATE |
                                SYNCHRONIZE;

// Said by the first crashing thread when the handler is gone: a static
// text, written with one kernel call.
constexpr char kHandlerGoneLine[] =
    "Crash dump not written: corvane_crash_handler.exe has ended.\n";

// Everything a crashing thread touches was made at start.
struct CrashState {
  CrashRecord* record = nullptr;  // Mapped, shared with the handler.
  HANDLE mapping = nullptr;
  HANDLE crash = nullptr;    // The crash event.
  HANDLE handler = nullptr;  // The handler's process, or null.
  // The thread that is in a timer callback from our message loop, when the
  // system's suppression of its exceptions could not be turned off.
  volatile DWORD timer_thread_id = 0;
  bool timer_suppression_on = false;
  // ntdll's RtlDllShutdownInProgress: true once the process exits.
  BOOLEAN(NTAPI* shutting_down)() = nullptr;
  // The filter that was in place before ours: the C runtime's, which lets
  // the C++ runtime's exceptions go on and runs signal handlers.
  LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;
};

CrashState g_crash;

// One line on standard error, at start (not from a crashing thread).
void ReportAtStart(const std::wstring& line) {
  HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  std::wstring text = line + L"\n";
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
  if (size <= 0) return;
  std::string bytes(size, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        &bytes[0], size, nullptr, nullptr);
  DWORD written = 0;
  ::WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
              nullptr);
}

// An inheritable copy of `handle` with `access` (0: the same access), or
// null.
HANDLE InheritableCopy(HANDLE handle, DWORD access) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(),
                         &copy, access, TRUE,
                         access == 0 ? DUPLICATE_SAME_ACCESS : 0)) {
    return nullptr;
  }
  return copy;
}

// Starts corvane_crash_handler.exe from the program's folder, passing it
// inheritable copies of the shared handles and of standard error, and no
// other handle. Returns its process handle, or null with the reason in
// `*error`.
HANDLE StartHandler(DWORD* error) {
  std::wstring exe(32768, L'\0');
  DWORD length =
      ::GetModuleFileNameW(nullptr, &exe[0], static_cast<DWORD>(exe.size()));
  if (length == 0 || length >= exe.size()) {
    *error = length == 0 ? ::GetLastError() : ERROR_FILENAME_EXCED_RANGE;
    return nullptr;
  }
  exe.resize(length);
  exe.resize(exe.rfind(L'\\') + 1);
  exe += kCrashHandlerFileName;

  CrashHandlerHandles shared;
  shared.parent = InheritableCopy(::GetCurrentProcess(), kParentAccess);
  shared.record = InheritableCopy(g_crash.mapping, FILE_MAP_READ);
  // The handler only waits on it.
  shared.crash = InheritableCopy(g_crash.crash, SYNCHRONIZE);
  HANDLE error_stream = ::GetStdHandle(STD_ERROR_HANDLE);
  HANDLE error_copy =
      error_stream != nullptr && error_stream != INVALID_HANDLE_VALUE
          ? InheritableCopy(error_stream, 0)
          : nullptr;
  HANDLE inherited[4] = {shared.parent, shared.record, shared.crash,
                         error_copy};
  DWORD inherited_count = error_copy != nullptr ? 4 : 3;

  HANDLE process = nullptr;
  *error = ERROR_SUCCESS;
  SIZE_T list_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::string list_memory(list_size, '\0');
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(&list_memory[0]);
  if (shared.parent == nullptr || shared.record == nullptr ||
      shared.crash == nullptr ||
      !::InitializeProcThreadAttributeList(list, 1, 0, &list_size)) {
    *error = ::GetLastError();
  } else {
    if (!::UpdateProcThreadAttribute(
            list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
            inherited_count * sizeof(HANDLE), nullptr, nullptr)) {
      *error = ::GetLastError();
    } else {
      std::wstring command_line =
          L"\"" + exe + L"\" " + CrashHandlerArguments(shared);
      STARTUPINFOEXW startup = {};
      startup.StartupInfo.cb = sizeof(startup);
      startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
      startup.StartupInfo.hStdError = error_copy;
      startup.lpAttributeList = list;
      // The system folder as its current folder: it keeps no folder of the
      // user's busy.
      wchar_t system[MAX_PATH];
      UINT system_length = ::GetSystemDirectoryW(system, MAX_PATH);
      PROCESS_INFORMATION started = {};
      if (::CreateProcessW(
              exe.c_str(), &command_line[0], nullptr, nullptr, TRUE,
              EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr,
              system_length > 0 && system_length < MAX_PATH ? system : nullptr,
              &startup.StartupInfo, &started)) {
        ::CloseHandle(started.hThread);
        process = started.hProcess;
      } else {
        *error = ::GetLastError();
      }
    }
    ::DeleteProcThreadAttributeList(list);
  }
  for (HANDLE handle : inherited) {
    if (handle != nullptr) ::CloseHandle(handle);
  }
  return process;
}

// Waits until the handler has ended this process; when there is no
// handler (it did not start, or it is gone: then the first crashing thread
// says so), ends it with the code of the first crash.
[[noreturn]] void WaitForTheEnd(UINT exit_code, bool first) {
  if (g_crash.handler != nullptr) {
    ::WaitForSingleObject(g_crash.handler, INFINITE);
    HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (first && error != nullptr && error != INVALID_HANDLE_VALUE) {
      ::WriteFile(error, kHandlerGoneLine, sizeof(kHandlerGoneLine) - 1,
                  &written, nullptr);
    }
  }
  CrashRecord* record = g_crash.record;
  ::TerminateProcess(::GetCurrentProcess(),
                     record->complete ? record->exit_code : exit_code);
  for (;;) ::Sleep(INFINITE);
}

// Every crash ends here, on the thread that crashed: the first one fills
// the record and wakes the handler, which suspends the process at once.
// Kernel calls only.
[[noreturn]] void HandleCrash(EXCEPTION_POINTERS* exception, UINT exit_code) {
  CrashRecord* record = g_crash.record;
  bool first = ::InterlockedCompareExchange(&record->claimed, 1, 0) == 0;
  if (first) {
    record->thread_id = ::GetCurrentThreadId();
    record->exit_code = exit_code;
    record->exception_pointers =
        static_cast<ULONG64>(reinterpret_cast<ULONG_PTR>(exception));
    ::InterlockedExchange(&record->complete, 1);
    ::SetEvent(g_crash.crash);
  }
  WaitForTheEnd(exit_code, first);
}

// A normal exit that comes after a crash was claimed (the main thread
// returning from wWinMain while another thread crashed) must not end the
// process with its own code: it waits for the handler too.
void OnExit() {
  if (g_crash.record->claimed) WaitForTheEnd(0, false);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  if (g_crash.previous_filter != nullptr &&
      g_crash.previous_filter(exception) == EXCEPTION_CONTINUE_EXECUTION) {
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  HandleCrash(exception, exception->ExceptionRecord->ExceptionCode);
}

// Raised exceptions seen before any handler of the thread's own frames:
// - a stack overflow leaves too little stack for the search of the
//   thread's frames for a handler (Wine then ends the thread alone, and the
//   process hangs), so it is written up now. A program that means to
//   survive its stack overflows cannot use this handler;
// - an access violation in a timer callback that the system would swallow.
// - a crash in a DLL's entry point while the process exits, which the
//   loader would swallow (Wine's does), ending the process with code 0.
LONG WINAPI OnRaised(EXCEPTION_POINTERS* exception) {
  DWORD code = exception->ExceptionRecord->ExceptionCode;
  bool crash = code == EXCEPTION_ACCESS_VIOLATION ||
               code == EXCEPTION_ILLEGAL_INSTRUCTION ||
               code == EXCEPTION_PRIV_INSTRUCTION ||
               code == EXCEPTION_INT_DIVIDE_BY_ZERO ||
               code == EXCEPTION_IN_PAGE_ERROR;
  if (code == EXCEPTION_STACK_OVERFLOW ||
      (code == EXCEPTION_ACCESS_VIOLATION &&
       g_crash.timer_thread_id == ::GetCurrentThreadId()) ||
      (crash && g_crash.shutting_down != nullptr && g_crash.shutting_down())) {
    HandleCrash(exception, code);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// abort(), and std::terminate() through it, raise SIGABRT on the thread that
// calls it: the dump shows that thread from here. msvcrt puts the default
// back just before it calls a handler, so this one is put back first, for
// an abort() on another thread meanwhile. One that comes within those few
// instructions still finds the default and ends the process with no dump;
// a signal handler cannot close that moment.
void __cdecl OnAbort(int) {
  std::signal(SIGABRT, &OnAbort);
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
  g_crash.mapping =
      ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                           sizeof(CrashRecord), nullptr);
  if (g_crash.mapping == nullptr) return;
  g_crash.record = static_cast<CrashRecord*>(::MapViewOfFile(
      g_crash.mapping, FILE_MAP_WRITE, 0, 0, sizeof(CrashRecord)));
  // Auto-reset: the handler wakes once per set.
  g_crash.crash = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (g_crash.record == nullptr || g_crash.crash == nullptr) return;
  // On this thread, with no thread of its own (a thread costs Wine about
  // 1 MiB of peak memory); CreateProcessW returns without waiting for the
  // handler to load, and a crash before it waits finds the event set.
  DWORD error = ERROR_SUCCESS;
  g_crash.handler = StartHandler(&error);
  if (g_crash.handler == nullptr) {
    ReportAtStart(L"Crash dumps are off: " +
                  std::wstring(kCrashHandlerFileName) +
                  L" did not start (error " + std::to_wstring(error) + L").");
  }

  BOOL suppress = FALSE;
  g_crash.timer_suppression_on = !::SetUserObjectInformationW(
      ::GetCurrentProcess(), UOI_TIMERPROC_EXCEPTION_SUPPRESSION, &suppress,
      sizeof(suppress));
  g_crash.shutting_down = reinterpret_cast<BOOLEAN(NTAPI*)()>(
      reinterpret_cast<void (*)()>(::GetProcAddress(
          ::GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));
  ::AddVectoredExceptionHandler(1, &OnRaised);
  g_crash.previous_filter =
      ::SetUnhandledExceptionFilter(&OnUnhandledException);
  std::signal(SIGABRT, &OnAbort);
  std::atexit(&OnExit);
}

LRESULT DispatchMessageWithTimerCrashes(const MSG& message) {
  bool timer_callback = g_crash.timer_suppression_on &&
                        g_crash.record != nullptr &&
                        message.message == WM_TIMER && message.lParam != 0;
  if (!timer_callback) return ::DispatchMessageW(&message);
  DWORD outer = g_crash.timer_thread_id;
  g_crash.timer_thread_id = ::GetCurrentThreadId();
  LRESULT result = ::DispatchMessageW(&message);
  g_crash.timer_thread_id = outer;
  return result;
}
