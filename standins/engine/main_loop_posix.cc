#include "standins/engine/engine.h"
#include "standins/engine/main_loop.h"

namespace engine_standin {

std::unique_ptr<LoopBinding> BindToThreadLoop(
    const std::shared_ptr<TaskQueue>& queue) {
  return std::make_unique<LoopBinding>();
}

void PumpThreadLoopForTest() {
  // Tasks may post further tasks, also to other engines.
  for (int round = 0; round < 100000; ++round) {
    size_t run = 0;
    for (const std::shared_ptr<TaskQueue>& queue : Engine::LiveQueues()) {
      run += queue->RunPending();
    }
    if (run == 0) return;
  }
}

}  // namespace engine_standin
