// Linked into every Windows test program. Under Wine a test program that
// crashes is ended by Wine's debugger with exit code 0, so a crash halfway
// through a suite would count as a pass, with the rest of its cases never
// run. This filter ends such a process at once with the exception's code
// instead, after one line that says so.
#include <windows.h>

#include <cstdio>

namespace {

LONG WINAPI EndWithTheExceptionCode(EXCEPTION_POINTERS* pointers) {
  DWORD code = pointers->ExceptionRecord->ExceptionCode;
  std::fprintf(stderr, "test program crashed: exception 0x%08lX at %p\n",
               static_cast<unsigned long>(code),
               pointers->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  ::TerminateProcess(::GetCurrentProcess(), code);
  return EXCEPTION_EXECUTE_HANDLER;
}

const bool kInstalled =
    (::SetUnhandledExceptionFilter(&EndWithTheExceptionCode), true);

}  // namespace
