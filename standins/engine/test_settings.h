#ifndef STANDINS_ENGINE_TEST_SETTINGS_H_
#define STANDINS_ENGINE_TEST_SETTINGS_H_

#include <atomic>
#include <cstdint>
#include <mutex>

#include "flutter/flutter_windows.h"

namespace engine_standin {

// The process-wide settings that test_control.h changes. The defaults are
// those of an ordinary engine.
struct TestSettings {
  std::atomic<bool> refuse_next_view_controller{false};
  std::atomic<bool> consume_top_level_message{false};
  std::atomic<unsigned int> consumed_message{0};
  std::atomic<intptr_t> consumed_result{0};
  std::atomic<unsigned int> dpi_override{0};
  std::atomic<bool> render_first_frame_early{false};
  std::atomic<bool> redraw_at_once{false};
  // Answers through a used-up response handle or after shutdown.
  std::atomic<int> misused_responses{0};

  std::mutex properties_mutex;
  bool has_last_properties = false;  // Guarded by properties_mutex.
  FlutterDesktopEngineProperties last_properties = {};  // Likewise.
};

TestSettings& Settings();

// Remembers the record given to FlutterDesktopEngineCreate.
void RecordEngineProperties(const FlutterDesktopEngineProperties* properties);

}  // namespace engine_standin

#endif  // STANDINS_ENGINE_TEST_SETTINGS_H_
