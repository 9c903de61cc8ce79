/* The stack protector's guard and its two failure calls for our Windows
   images, linked into each in place of libssp's ssp.o (libssp's checked
   calls, __memcpy_chk and the others, are still linked from libssp).

   libssp sets its guard up in every image at load through
   CryptAcquireContextA, which loads and unloads a crypto provider each time:
   about 8 ms per image under Wine, twelve images at every start (see
   docs/performance.md, "Hardening"). RtlGenRandom gives the same system
   randomness without a provider. A smashed guard or an overflow found by a
   checked call ends the process at once with __fastfail, as MSVC's /GS does
   (status 0xC0000409, reported by Windows Error Reporting), where libssp
   would write to the standard error stream and call abort.

   mingw-w64 g++ only: MSVC builds bring /GS and its runtime instead. The four
   definitions are exactly those of ssp.o, so the linker never takes it. */
#include <windows.h>

#include <ntsecapi.h>

void* __stack_chk_guard = 0;

/* The interrupt behind __fastfail (mingw-w64's headers do not declare it):
   no handler runs, and the stack is not trusted any further. */
static __attribute__((noreturn)) void FastFail(unsigned int code) {
  __asm__ volatile("int $0x29" : : "c"(code) : "memory");
  __builtin_unreachable();
}

/* The guard has to be in place before any protected function of the image
   runs, and must not change while one runs (it would fail on return). The
   loader calls an image's TLS callbacks for DLL_PROCESS_ATTACH before its
   entry point, so before the start-up code that runs the C and C++
   initialisers (.CRT$XI*, .CRT$XC* and the constructor list, which mingw
   walks backwards: a constructor here came last of all). The callbacks run
   in the order of their sections' names, from just after .CRT$XLA (the
   array's start) to .CRT$XLZ; the runtime's own start at .CRT$XLB, so ours,
   at .CRT$XLAA, runs first. MSVC's linker lays the array out the same way;
   the reference to _tls_used makes sure the image has a TLS directory. */
static void NTAPI SetUpStackGuard(PVOID image, DWORD reason, PVOID reserved) {
  (void)image;
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH || __stack_chk_guard != 0) return;
  void* guard = 0;
  if (!RtlGenRandom(&guard, sizeof(guard)) || guard == 0) {
    /* Not expected; still a value an attacker cannot read off the image. */
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    guard = (void*)((ULONG_PTR)counter.QuadPart ^
                    ((ULONG_PTR)GetCurrentProcessId() << 32) ^
                    (ULONG_PTR)&guard ^ 0x2B992DDFA232ULL);
  }
  __stack_chk_guard = guard;
}

extern const IMAGE_TLS_DIRECTORY _tls_used;
__attribute__((used)) static const void* const kTlsDirectory = &_tls_used;
static const PIMAGE_TLS_CALLBACK kFirstTlsCallback
    __attribute__((section(".CRT$XLAA"), used)) = SetUpStackGuard;

void __stack_chk_fail(void) { FastFail(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE); }

void __stack_chk_fail_local(void) {
  FastFail(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE);
}

void __chk_fail(void) { FastFail(FAST_FAIL_RANGE_CHECK_FAILURE); }
