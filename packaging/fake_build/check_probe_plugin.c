/* A plugin library for the bundle check's tests, built at test time in the
 * place of one of the fake build's plugins, with the flags of the case:
 * REGISTER names the registration function that corvane.exe imports from
 * it; USE, when defined, a function of another DLL that it calls (through
 * an import library the test makes or the toolchain ships, load-time or
 * delay-loaded); WRITABLE_CODE gives it a section that is writable and
 * executable. */
#ifdef USE
int USE(void);
#endif

__declspec(dllexport) void REGISTER(void* registrar) {
#ifdef USE
  if (registrar == 0) USE();
#endif
  (void)registrar;
}

#ifdef WRITABLE_CODE
__asm__(".section .wxcode,\"wx\"\n\t.byte 0xc3\n\t.text");
#endif
