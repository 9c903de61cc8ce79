/*
 * Checks the registrar wrappers and the manager that maps engine handles to them, using a bare
 * engine without a view. The fixture creates the engine and one registrar handle; tests either
 * wrap the handle directly, and then own the wrapper, or go through RegistrarManager, where the
 * engine's destruction notice ends it. TestPlugin makes the moment of destruction visible by
 * running a callable. Wrappers held as locals go at the end of the test body, before TearDown
 * destroys the engine they refer to.
 */
#include "flutter/plugin_registrar.h"

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "flutter/plugin_registrar_windows.h"
#include "flutter/registrar_manager.h"
#include "standins/engine/test_control.h"

namespace flutter {
namespace {

// Runs |on_destroy| from its destructor.
class TestPlugin : public Plugin {
 public:
  explicit TestPlugin(std::function<void()> on_destroy)
      : on_destroy_(std::move(on_destroy)) {}
  // Calls without a check, so the callable must not be empty: std::function would throw, and an
  // exception leaving a destructor ends the process.
  ~TestPlugin() override { on_destroy_(); }

 private:
  std::function<void()> on_destroy_;
};

// Fills the callback a pixel-buffer source needs; the test using it looks at the texture id and
// never marks a frame available.
const FlutterDesktopPixelBuffer* NoPixels(size_t, size_t) { return nullptr; }

class PluginRegistrarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = CorvaneTestCreateBareEngine();
    handle_ = FlutterDesktopEngineGetPluginRegistrar(engine_, "TestPlugin");
  }
  void TearDown() override { DestroyEngine(); }

  // May run twice, once from a test body and again from TearDown; clearing engine_ turns the
  // second call into a no-op. handle_ keeps its old value, which must not be passed to the engine
  // afterwards.
  void DestroyEngine() {
    if (engine_) FlutterDesktopEngineDestroy(engine_);
    engine_ = nullptr;
  }

  FlutterDesktopEngineRef engine_ = nullptr;
  FlutterDesktopPluginRegistrarRef handle_ = nullptr;
};

TEST_F(PluginRegistrarTest, WrapsTheRegistrarsMessengerAndTextures) {
  PluginRegistrar registrar(handle_);
  EXPECT_EQ(registrar.registrar(), handle_);
  registrar.GetMessenger()->SetChannelHandler(
      "plugin/channel", [](const uint8_t*, size_t, ReplyCallback) {});
  EXPECT_TRUE(CorvaneTestHasChannelCallback(
      FlutterDesktopPluginRegistrarGetMessenger(handle_), "plugin/channel"));
  TextureSource source{PixelBufferSource(&NoPixels)};
  // Ids count from 1 and the engine is new for this test, so the first registration yields exactly
  // 1.
  EXPECT_EQ(registrar.GetTextureRegistrar()->RegisterExternalTexture(&source),
            1);
  // Done while source is still alive, since a registered texture keeps referring to its user data.
  registrar.GetTextureRegistrar()->UnregisterExternalTexture(1);
  registrar.GetMessenger()->SetChannelHandler("plugin/channel", nullptr);
}

TEST_F(PluginRegistrarTest, PluginsGoWhileMessengerAndTexturesStillExist) {
  // Both classes are held through a base pointer, so the same order must hold when the derived
  // destructor runs first.
  for (bool windows_registrar : {false, true}) {
    SCOPED_TRACE(windows_registrar ? "PluginRegistrarWindows"
                                   : "PluginRegistrar");
    std::unique_ptr<PluginRegistrar> registrar =
        windows_registrar ? std::make_unique<PluginRegistrarWindows>(handle_)
                          : std::make_unique<PluginRegistrar>(handle_);
    // unique_ptr::reset clears the stored pointer before it deletes the object, so registrar is
    // already null while the plugins are being destroyed; they need this separate pointer.
    PluginRegistrar* raw = registrar.get();
    int destroyed = 0;
    auto check = [raw, &destroyed] {
      ++destroyed;
      ASSERT_NE(raw->GetMessenger(), nullptr);
      ASSERT_NE(raw->GetTextureRegistrar(), nullptr);
      // Both are still usable from a plugin's destructor.
      raw->GetMessenger()->SetChannelHandler("plugin/channel", nullptr);
      // Id 99 was never registered here, yet the wrapper is expected to return true; the call only
      // shows that the object still works.
      EXPECT_TRUE(raw->GetTextureRegistrar()->UnregisterExternalTexture(99));
    };
    registrar->AdoptPlugin(std::make_unique<TestPlugin>(check));
    registrar->AdoptPlugin(std::make_unique<TestPlugin>(check));
    registrar.reset();
    EXPECT_EQ(destroyed, 2);
  }
  // Unregistering completes later through the message loop, so the queued work is run before
  // TearDown ends the engine.
  CorvaneTestRunPendingTasks();
}

TEST_F(PluginRegistrarTest, DestroyPluginsEmptiesTheSet) {
  PluginRegistrar registrar(handle_);
  int destroyed = 0;
  registrar.AdoptPlugin(
      std::make_unique<TestPlugin>([&destroyed] { ++destroyed; }));
  registrar.DestroyPlugins();
  EXPECT_EQ(destroyed, 1);
  // The first call swapped the set empty, so repeating it, as the registrar's destructor also
  // does, destroys nothing and the count stays at 1.
  registrar.DestroyPlugins();
  EXPECT_EQ(destroyed, 1);
}

TEST_F(PluginRegistrarTest, ViewIsAbsentWhenTheEngineHasNone) {
  PluginRegistrarWindows registrar(handle_);
  EXPECT_EQ(registrar.GetView(), nullptr);
}

TEST_F(PluginRegistrarTest, ManagerGivesOneRegistrarPerHandle) {
  RegistrarManager* manager = RegistrarManager::Instance();
  EXPECT_EQ(RegistrarManager::Instance(), manager);
  PluginRegistrarWindows* first = manager->GetRegistrar(handle_);
  PluginRegistrarWindows* second = manager->GetRegistrar(handle_);
  EXPECT_EQ(first, second);
  // The manager sets the destruction handler on each of the two calls, although the second one
  // finds an existing wrapper.
  EXPECT_EQ(CorvaneTestGetDestructionHandlerSetCount(handle_), 2);
}

TEST_F(PluginRegistrarTest, ManagerDestroysRegistrarWhenTheEngineSaysSo) {
  RegistrarManager* manager = RegistrarManager::Instance();
  int destroyed = 0;
  manager->GetRegistrar(handle_)->AdoptPlugin(
      std::make_unique<TestPlugin>([&destroyed] { ++destroyed; }));

  // A handle without registrar changes nothing.
  FlutterDesktopPluginRegistrarRef other =
      FlutterDesktopEngineGetPluginRegistrar(engine_, "Other");
  // Called directly, in place of the engine, with a handle the manager has no wrapper for.
  RegistrarManager::OnRegistrarDestroyed(other);
  EXPECT_EQ(destroyed, 0);

  RegistrarManager::OnRegistrarDestroyed(handle_);
  EXPECT_EQ(destroyed, 1);
  // The same handle value again: a fresh registrar without the old plugin.
  manager->GetRegistrar(handle_)->AdoptPlugin(
      std::make_unique<TestPlugin>([&destroyed] { destroyed += 10; }));
  EXPECT_EQ(destroyed, 1);

  // Engine shutdown runs the destruction handler.
  DestroyEngine();
  EXPECT_EQ(destroyed, 11);
}

// A plugin's destructor asking the manager for its own registrar, as the
// engine destroys that registrar (directly, or with the engine): it gets the
// registrar that is going, and no wrapper for the dying handle is made or
// kept.
TEST_F(PluginRegistrarTest, PluginDestructorAskingForItsRegistrarGetsTheDying) {
  for (bool with_engine : {false, true}) {
    SCOPED_TRACE(with_engine ? "engine shutdown" : "registrar destroyed");
    // The first pass ends by destroying the engine, so the second needs a new engine and handle.
    if (!engine_) SetUp();
    RegistrarManager* manager = RegistrarManager::Instance();
    PluginRegistrarWindows* registrar = manager->GetRegistrar(handle_);
    const int handler_sets = CorvaneTestGetDestructionHandlerSetCount(handle_);
    PluginRegistrarWindows* asked = nullptr;
    // No real count is negative, so the comparison below fails if the plugin's destructor never
    // ran.
    int asked_handler_sets = -1;
    FlutterDesktopPluginRegistrarRef handle = handle_;
    registrar->AdoptPlugin(std::make_unique<TestPlugin>([&, handle] {
      asked = manager->GetRegistrar(handle);
      // Read inside the destructor because the handle may be gone once the engine has shut down.
      asked_handler_sets = CorvaneTestGetDestructionHandlerSetCount(handle);
    }));
    if (with_engine) {
      DestroyEngine();
    } else {
      RegistrarManager::OnRegistrarDestroyed(handle_);
    }
    // Compares addresses only; the registrar itself has been destroyed by now and must not be
    // used.
    EXPECT_EQ(asked, registrar);
    EXPECT_EQ(asked_handler_sets, handler_sets)
        << "a wrapper was made for the dying handle";
    if (with_engine) continue;
    // The handle's next registrar goes with the engine as usual.
    int destroyed = 0;
    // Also shows that the request made during destruction left no stale entry behind: the handle
    // gets a working wrapper, and the engine's shutdown destroys its plugin once.
    manager->GetRegistrar(handle_)->AdoptPlugin(
        std::make_unique<TestPlugin>([&destroyed] { ++destroyed; }));
    DestroyEngine();
    EXPECT_EQ(destroyed, 1);
  }
}

}  // namespace
}  // namespace flutter
