// Linked into the fake Flutter build's window_manager_plugin.dll beside the
// stand-in plugin's own source: makes the plugin import its helper DLL at
// load time, so that corvane.exe starts only when the helper is bundled.
extern "C" __declspec(dllimport) int ExamplePluginHelperAnswer();

namespace {

[[maybe_unused]] const int kHelperAnswer = ExamplePluginHelperAnswer();

}  // namespace
