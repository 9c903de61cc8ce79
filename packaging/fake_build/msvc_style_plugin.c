/* A plugin library with the import table of an MSVC build, for the bundle
 * check's tests (built at test time, linked with import libraries made
 * from .def files the test writes): it imports the MSVC runtime
 * (vcruntime140.dll, and from msvcp140.dll a name decorated as MSVC
 * decorates C++), the UCRT through an API-set name, kernel32.dll under a
 * second spelling beside the KERNEL32.dll of the mingw-w64 runtime, and the
 * folder's helper DLL under an upper-case name. It takes the place of
 * share_plus_plugin.dll. */
void StdTypeInfoDestroyList(void* list);
void XlengthError(const char* message);
int CrtInittermE(void* first, void* last);
void LowerCaseSleep(unsigned long milliseconds);
int ExamplePluginHelperAnswer(void);

__declspec(dllexport) void SharePlusWindowsPluginCApiRegisterWithRegistrar(
    void* registrar) {
  if (registrar == 0) {
    StdTypeInfoDestroyList(0);
    XlengthError("made-up");
    CrtInittermE(0, 0);
    LowerCaseSleep(0);
    ExamplePluginHelperAnswer();
  }
}
