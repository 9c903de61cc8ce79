/* A plugin library that is not ours, for the symbols test: built with
 * clang and lld-link for the MSVC target, with a PDB and no C runtime, as
 * another team's toolchain builds a plugin. It takes the place of
 * window_manager_plugin.dll and crashes when corvane.exe registers it:
 * through the DLL it ships (foreign_plugin_helper_for_test.c), which calls
 * back into it through a pointer (which also gives the image the
 * relocations check-bundle asks for). */
static volatile int* volatile target;

__declspec(noinline) static void WriteThrough(int value) { *target = value; }

static void (*volatile write_through)(int) = WriteThrough;

__declspec(dllimport) void ExampleHelperCall(void (*callback)(int),
                                             int value);

__declspec(noinline) static void HandleRegistration(void* registrar) {
  ExampleHelperCall(write_through, registrar != 0 ? 1 : 2);
}

__declspec(dllexport) void WindowManagerPluginRegisterWithRegistrar(
    void* registrar) {
  HandleRegistration(registrar);
}
