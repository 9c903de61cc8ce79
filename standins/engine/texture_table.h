#ifndef STANDINS_ENGINE_TEXTURE_TABLE_H_
#define STANDINS_ENGINE_TEXTURE_TABLE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "flutter/flutter_windows.h"
#include "standins/engine/task_queue.h"

namespace engine_standin {

// One engine's external textures (its texture registrar handle). Engine
// thread only. Ids count from 1 and are never reused.
class TextureTable {
 public:
  // |frame_available| runs when a registered texture reports a new frame
  // (the engine schedules a frame).
  TextureTable(std::shared_ptr<TaskQueue> tasks,
               std::function<void()> frame_available);
  TextureTable(const TextureTable&) = delete;
  TextureTable& operator=(const TextureTable&) = delete;

  static TextureTable* FromHandle(FlutterDesktopTextureRegistrarRef handle) {
    return reinterpret_cast<TextureTable*>(handle);
  }
  FlutterDesktopTextureRegistrarRef handle() {
    return reinterpret_cast<FlutterDesktopTextureRegistrarRef>(this);
  }

  // -1 (with a line on standard error) for a record of unknown type or
  // without a callback.
  int64_t Register(const FlutterDesktopTextureInfo* info);
  // The callback, if any, runs once, later, from the message loop, whether
  // or not the id was registered.
  bool Unregister(int64_t id, FlutterDesktopOnTextureUnregistered callback,
                  void* user_data);
  bool MarkFrameAvailable(int64_t id);

  bool GetInfo(int64_t id, FlutterDesktopTextureInfo* info) const;
  const void* FetchFrame(int64_t id, size_t width, size_t height) const;

  // Runs the unregistration callbacks that are due; at shutdown the engine
  // runs them before its registrars go.
  void RunCompletions();

 private:
  std::shared_ptr<TaskQueue> tasks_;
  std::function<void()> frame_available_;
  std::map<int64_t, FlutterDesktopTextureInfo> textures_;
  int64_t next_id_ = 1;
  std::vector<std::pair<FlutterDesktopOnTextureUnregistered, void*>>
      completions_;
};

}  // namespace engine_standin

#endif  // STANDINS_ENGINE_TEXTURE_TABLE_H_
