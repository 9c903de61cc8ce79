/*
 * Keeps copies of texture records under their ids and calls the sources' callbacks when a frame is
 * wanted. Register checks a record before giving it an id, and FetchFrame relies on that check.
 * Unregister drops the record at once but queues the completion, which RunCompletions calls later.
 */
#include "standins/engine/texture_table.h"

#include <cstring>
#include <iostream>

namespace engine_standin {

TextureTable::TextureTable(std::shared_ptr<TaskQueue> tasks,
                           std::function<void()> frame_available)
    : tasks_(std::move(tasks)), frame_available_(std::move(frame_available)) {}

int64_t TextureTable::Register(const FlutterDesktopTextureInfo* info) {
  bool valid = false;
  if (info != nullptr) {
    if (info->type == kFlutterDesktopPixelBufferTexture) {
      valid = info->pixel_buffer_config.callback != nullptr;
    } else if (info->type == kFlutterDesktopGpuSurfaceTexture) {
      // The size must match exactly, so a larger record is refused as well as a smaller one.
      valid = info->gpu_surface_config.struct_size ==
                  sizeof(FlutterDesktopGpuSurfaceTextureConfig) &&
              info->gpu_surface_config.callback != nullptr;
    }
  }
  if (!valid) {
    std::cerr << "flutter_windows: texture refused: unknown type or no "
                 "callback."
              << std::endl;
    return -1;
  }
  // A refused record uses up no id: after 1 and 2, the next accepted record gets 3 whatever failed
  // in between.
  int64_t id = next_id_++;
  // Byte copies keep the record exactly as laid out, padding included.
  std::memcpy(&textures_[id], info, sizeof(*info));
  return id;
}

bool TextureTable::Unregister(int64_t id,
                              FlutterDesktopOnTextureUnregistered callback,
                              void* user_data) {
  bool registered = textures_.erase(id) != 0;
  if (callback != nullptr) {
    completions_.emplace_back(callback, user_data);
    // One run empties the whole queue, so the tasks of later calls may find nothing left to do.
    tasks_->Post([this] { RunCompletions(); });
  }
  return registered;
}

bool TextureTable::MarkFrameAvailable(int64_t id) {
  if (textures_.count(id) == 0) return false;
  if (frame_available_) frame_available_();
  return true;
}

bool TextureTable::GetInfo(int64_t id, FlutterDesktopTextureInfo* info) const {
  auto it = textures_.find(id);
  if (it == textures_.end()) return false;
  std::memcpy(info, &it->second, sizeof(*info));
  return true;
}

const void* TextureTable::FetchFrame(int64_t id, size_t width,
                                     size_t height) const {
  auto it = textures_.find(id);
  if (it == textures_.end()) return nullptr;
  const FlutterDesktopTextureInfo& info = it->second;
  if (info.type == kFlutterDesktopPixelBufferTexture) {
    return info.pixel_buffer_config.callback(
        width, height, info.pixel_buffer_config.user_data);
  }
  // Register admits just two types, so a record that is not a pixel buffer must be a GPU surface.
  return info.gpu_surface_config.callback(width, height,
                                          info.gpu_surface_config.user_data);
}

void TextureTable::RunCompletions() {
  // A callback may unregister further textures.
  while (!completions_.empty()) {
    std::vector<std::pair<FlutterDesktopOnTextureUnregistered, void*>> due;
    // The swap keeps the list being walked apart from completions_, to which a callback's own
    // Unregister call appends. The outer loop then picks up what was added.
    due.swap(completions_);
    for (const auto& completion : due) completion.first(completion.second);
  }
}

}  // namespace engine_standin
