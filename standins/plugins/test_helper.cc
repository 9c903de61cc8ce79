// corvane_test_helper.dll: a DLL that no bundle ships. A stand-in plugin
// loads it by bare name when asked (plugin.cc.in), as engines and plugins
// load their helpers; the folder it came from shows where the program's DLL
// search looks.
//
// Test lever: when the environment variable CORVANE_TEST_HELPER_CRASH holds
// "attach", its entry point overflows its stack when the DLL is loaded; with
// "detach", it writes through a null pointer when the process exits. Both
// happen with the loader lock held.
#include <windows.h>

namespace {

// Read at run time, so that the compiler cannot turn the write into a trap.
int* volatile g_null_target = nullptr;

[[gnu::noinline]] int OverflowStackInEntryPoint(int depth) {
  if (depth > 100000000) return depth;  // Never: the stack ends first.
  // Under a page, so that the frame needs no stack probe.
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return OverflowStackInEntryPoint(depth + 1) + frame[0];
}

bool CrashAsked(const wchar_t* when) {
  wchar_t asked[16] = {};
  DWORD length =
      GetEnvironmentVariableW(L"CORVANE_TEST_HELPER_CRASH", asked, 16);
  return length > 0 && length < 16 && lstrcmpW(asked, when) == 0;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH && CrashAsked(L"attach")) {
    return OverflowStackInEntryPoint(0) != 0;
  }
  if (reason == DLL_PROCESS_DETACH && CrashAsked(L"detach")) {
    *g_null_target = 1;
  }
  return TRUE;
}

extern "C" __declspec(dllexport) int CorvaneTestHelperVersion() { return 1; }
