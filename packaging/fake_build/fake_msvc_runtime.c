/* The MSVC runtime DLLs for the bundle check's tests: built at test time as
 * vcruntime140.dll and msvcp140.dll, each exporting through a .def file the
 * names that msvc_style_plugin.c imports from it. */
void StdTypeInfoDestroyListImpl(void* list) { (void)list; }
void XlengthErrorImpl(const char* message) { (void)message; }
