// corvane_test_helper.dll: a DLL that no bundle ships. A stand-in plugin
// loads it by bare name when asked (plugin.cc.in), as engines and plugins
// load their helpers; the folder it came from shows where the program's DLL
// search looks.
extern "C" __declspec(dllexport) int CorvaneTestHelperVersion() { return 1; }
