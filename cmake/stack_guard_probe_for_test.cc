#include "cmake/stack_guard_probe_for_test.h"

#include <windows.h>

// The guard of this image (cmake/stack_guard_windows.c).
extern "C" void* __stack_chk_guard;

namespace {

enum Kind {
  kFirstTlsCallback,
  kLastTlsCallback,
  kCInitialiser,
  kCppInitialiser,
  kEarliestConstructor,
  kConstructor,
  kStaticObject,
  kKinds,
};

// Zero-initialised storage, in place before anything of the image runs.
StackGuardSighting g_sightings[kKinds];

void See(Kind kind, const char* where) {
  StackGuardSighting& sighting = g_sightings[kind];
  sighting.where = where;
  if (sighting.runs++ == 0) sighting.guard = __stack_chk_guard;
}

// The TLS callbacks: the first right after the guard's own (.CRT$XLAA),
// the last just before the array's end (.CRT$XLZ).
void NTAPI FirstTlsCallback(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_PROCESS_ATTACH)
    See(kFirstTlsCallback, "first TLS callback");
}
void NTAPI LastTlsCallback(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_PROCESS_ATTACH) See(kLastTlsCallback, "last TLS callback");
}
extern "C" __attribute__((section(".CRT$XLAB"), used))
const PIMAGE_TLS_CALLBACK corvane_probe_first_tls_callback = FirstTlsCallback;
extern "C" __attribute__((section(".CRT$XLY"), used))
const PIMAGE_TLS_CALLBACK corvane_probe_last_tls_callback = LastTlsCallback;

// The runtime's tables of C and C++ initialisers, each run by its start-up
// code before main or DllMain.
int CInitialiser() {
  See(kCInitialiser, "C initialiser");
  return 0;
}
void CppInitialiser() { See(kCppInitialiser, "C++ initialiser"); }
extern "C" __attribute__((section(".CRT$XIB"),
                          used)) int (*const corvane_probe_c_initialiser)() =
    CInitialiser;
extern "C" __attribute__((section(".CRT$XCB"),
                          used)) void (*const corvane_probe_cpp_initialiser)() =
    CppInitialiser;

// The compiler's constructor list, the earliest priority and the default.
__attribute__((constructor(101))) void EarliestConstructor() {
  See(kEarliestConstructor, "constructor(101)");
}
__attribute__((constructor)) void Constructor() {
  See(kConstructor, "constructor");
}

// The dynamic initialiser of an object at namespace scope.
struct StaticObject {
  StaticObject() { See(kStaticObject, "static object"); }
} g_static_object;

}  // namespace

int StackGuardSightings(const StackGuardSighting** sightings) {
  *sightings = g_sightings;
  return kKinds;
}

void* StackGuardOfImage() { return __stack_chk_guard; }
