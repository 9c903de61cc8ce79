#ifndef STANDINS_ENGINE_MAIN_LOOP_H_
#define STANDINS_ENGINE_MAIN_LOOP_H_

#include <memory>

#include "standins/engine/task_queue.h"

namespace engine_standin {

// Ties a task queue to the message loop of the thread that creates it: on
// Windows, posted work wakes that thread's loop (a message-only window); on
// the host there is no loop and tests run the work explicitly.
class LoopBinding {
 public:
  virtual ~LoopBinding() = default;
};

std::unique_ptr<LoopBinding> BindToThreadLoop(
    const std::shared_ptr<TaskQueue>& queue);

// Test support: runs everything posted to the calling thread's loop until
// nothing is left.
void PumpThreadLoopForTest();

}  // namespace engine_standin

#endif  // STANDINS_ENGINE_MAIN_LOOP_H_
