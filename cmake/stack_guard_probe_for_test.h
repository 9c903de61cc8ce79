// What an image's own TLS callbacks and initialisers see of its stack guard
// (cmake/stack_guard_windows.c) when they run at load: every one must see
// the guard it keeps for good. Linked into the stack guard test and into a
// DLL that the test loads, so that both kinds of image are looked at.
#ifndef CMAKE_STACK_GUARD_PROBE_FOR_TEST_H_
#define CMAKE_STACK_GUARD_PROBE_FOR_TEST_H_

#ifdef CORVANE_STACK_GUARD_PROBE_DLL
#define CORVANE_STACK_GUARD_PROBE_API extern "C" __declspec(dllexport)
#else
#define CORVANE_STACK_GUARD_PROBE_API extern "C"
#endif

struct StackGuardSighting {
  const char* where;  // The kind of initialiser or callback.
  int runs;           // How often it ran at load (once each).
  void* guard;        // The guard it saw.
};

// The image's sightings, one per kind, in a fixed order; their count.
CORVANE_STACK_GUARD_PROBE_API int StackGuardSightings(
    const StackGuardSighting** sightings);
// The image's guard now.
CORVANE_STACK_GUARD_PROBE_API void* StackGuardOfImage();

// Their types, for GetProcAddress.
using StackGuardSightingsFunction = int (*)(const StackGuardSighting**);
using StackGuardOfImageFunction = void* (*)();

#endif  // CMAKE_STACK_GUARD_PROBE_FOR_TEST_H_
