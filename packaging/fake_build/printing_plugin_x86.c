/* A 32-bit build of a plugin library, as a team might take by mistake from
 * a Win32 build: the bundle check's tests build it at test time with the
 * i686 mingw-w64 toolchain and put it in the place of printing_plugin.dll. */
__declspec(dllexport) void PrintingPluginRegisterWithRegistrar(
    void* registrar) {
  (void)registrar;
}
