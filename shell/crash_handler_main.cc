#include "shell/crash_handler_main.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include "shell/crash_dump_writer.h"
#include "shell/crash_handler_protocol.h"
#include "shell/crash_reports.h"

namespace {

// ntdll's, not in the SDK's import libraries.
using NtSuspendProcessFunction = LONG(NTAPI*)(HANDLE);

// How long the handler waits for corvane.exe to be gone after ending it.
constexpr DWORD kEndWaitMilliseconds = 5000;
// How long the handler stays after a crash so that the new dump can be sent
// (with the user's yes and a collector; else the send ends at once). A dump
// that takes longer goes at the next start.
constexpr DWORD kSendAfterCrashMilliseconds = 10000;

struct HandlerState {
  CrashHandlerHandles handles;
  const CrashRecord* record = nullptr;
  volatile LONG suspended = 0;
};

HandlerState g_handler;

// The crashed process is suspended: if the handler itself crashes while it
// writes, it still ends that process as the crash would have.
LONG WINAPI OnHandlerCrash(EXCEPTION_POINTERS* exception) {
  AbandonCrashDump(exception->ExceptionRecord->ExceptionCode);
  if (g_handler.suspended) {
    ::TerminateProcess(g_handler.handles.parent, g_handler.record->exit_code);
  }
  ::TerminateProcess(::GetCurrentProcess(),
                     exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

NtSuspendProcessFunction SuspendFunction() {
  return reinterpret_cast<NtSuspendProcessFunction>(
      reinterpret_cast<void (*)()>(::GetProcAddress(
          ::GetModuleHandleW(L"ntdll.dll"), "NtSuspendProcess")));
}

void HandleCrash(NtSuspendProcessFunction suspend) {
  HANDLE parent = g_handler.handles.parent;
  // First, before anything else: from now on nothing in corvane.exe runs.
  bool suspended = suspend != nullptr && suspend(parent) >= 0;
  g_handler.suspended = suspended ? 1 : 0;
  const CrashRecord& record = *g_handler.record;
  if (!record.complete) {
    // Set without a crash: nothing to write; corvane.exe runs on.
    return;
  }
  if (!suspended) {
    ReportLine(
        L"Crash dump not written: suspending the crashed process "
        L"failed.");
  } else {
    CrashToWrite crash = {parent, ::GetProcessId(parent), record.thread_id,
                          record.exception_pointers};
    WriteCrashDump(crash);
  }
  ::TerminateProcess(parent, record.exit_code);
  ::WaitForSingleObject(parent, kEndWaitMilliseconds);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  // Before anything can load a DLL: never from the bundle's folder, the
  // current folder or PATH.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Errors of its own never ask the user anything.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
                 SEM_NOOPENFILEERRORBOX);
  CrashHandlerHandles& handles = g_handler.handles;
  if (!ParseCrashHandlerArguments(__argc - 1, __wargv + 1, &handles) ||
      ::GetProcessId(handles.parent) == 0) {
    ReportLine(
        L"corvane_crash_handler.exe is started by corvane.exe only, with "
        L"the handles it shares.");
    return 2;
  }
  g_handler.record = static_cast<const CrashRecord*>(::MapViewOfFile(
      handles.record, FILE_MAP_READ, 0, 0, sizeof(CrashRecord)));
  if (g_handler.record == nullptr) {
    ReportLine(
        L"corvane_crash_handler.exe: the crash record cannot be "
        L"mapped (error " +
        std::to_wstring(::GetLastError()) + L").");
    return 2;
  }
  ::SetUnhandledExceptionFilter(&OnHandlerCrash);
  NtSuspendProcessFunction suspend = SuspendFunction();
  // The dumps of earlier crashes, in the background.
  StartCrashReportSender();

  HANDLE waits[] = {handles.crash, handles.parent};
  for (;;) {
    DWORD which = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (which != WAIT_OBJECT_0) break;  // corvane.exe ended (or a failure).
    HandleCrash(suspend);
    if (g_handler.record->complete) {
      StartCrashReportSender(kSendAfterCrashMilliseconds);
      break;
    }
    // A set without a crash record: let it run on, and wait again.
    using NtResumeProcessFunction = LONG(NTAPI*)(HANDLE);
    auto resume = reinterpret_cast<NtResumeProcessFunction>(
        reinterpret_cast<void (*)()>(::GetProcAddress(
            ::GetModuleHandleW(L"ntdll.dll"), "NtResumeProcess")));
    if (g_handler.suspended && resume != nullptr) resume(handles.parent);
    g_handler.suspended = 0;
  }
  return 0;
}
