// A Firebase plugin library as another Firebase plugin would be built: it
// links against corvane.exe's import library, is loaded into that process
// (by the stand-in application), and enters itself in the core bridge's
// plugin registry through the executable's exported
// RegisterFlutterFirebasePlugin.
#include <cstdint>
#include <string>

#include "firebase_core_bridge/firebase_core_plugin_c_api.h"
#include "firebase_core_bridge/flutter_firebase_plugin.h"
#include "flutter/encodable_value.h"

namespace {

using flutter::EncodableValue;
using flutter::EncodableValueMap;

// Reports its identity and how often the core was initialised again.
class TestFirebasePlugin : public FlutterFirebasePlugin {
 public:
  explicit TestFirebasePlugin(const char* id) : id_(id) {}

  void ReservedForPlugins() override {}

  EncodableValueMap PluginValuesForApp(const firebase::App&) override {
    return EncodableValueMap{
        {EncodableValue("id"), EncodableValue(id_)},
        {EncodableValue("reinitialized"), EncodableValue(reinitialized_)},
    };
  }

  void OnCoreReinitialized() override { ++reinitialized_; }

 private:
  std::string id_;
  int32_t reinitialized_ = 0;
};

}  // namespace

// Registers two plugins under one name, "test-plugin-1": the second,
// identified as "second", takes the first one's place.
extern "C" __declspec(dllexport) void CorvaneTestRegisterFirebasePlugins() {
  // Never destroyed: the registry keeps the pointers until the process ends.
  static TestFirebasePlugin* first = new TestFirebasePlugin("first");
  static TestFirebasePlugin* second = new TestFirebasePlugin("second");
  RegisterFlutterFirebasePlugin("test-plugin-1", first);
  RegisterFlutterFirebasePlugin("test-plugin-1", second);
}
