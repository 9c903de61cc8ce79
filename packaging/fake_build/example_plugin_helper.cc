// A DLL that a plugin of the packaging tests' fake Flutter build ships and
// imports, as real plugins ship the libraries they are built on: the bundle
// must carry it, and the check must follow the plugin's imports to it.
extern "C" __declspec(dllexport) int ExamplePluginHelperAnswer() { return 42; }
