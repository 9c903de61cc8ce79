/* A DLL that the foreign plugin of the symbols test ships and calls, built
 * like it but without any debug information: no CodeView record, so symbol
 * stores know it by its time stamp and size, and a debugger by its exports
 * and unwind tables only. It calls back into the plugin. */
static int Identity(int value) { return value; }

/* Through a pointer, which gives the image the relocations check-bundle
 * asks for. */
static int (*volatile adjust)(int) = Identity;
static volatile int calls;

__declspec(dllexport) void ExampleHelperCall(void (*callback)(int),
                                             int value) {
  callback(adjust(value));
  calls = calls + 1;
}
