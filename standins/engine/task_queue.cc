/*
 * Guards the queue's state with one mutex but runs and destroys tasks outside it, so a task may
 * itself post to the queue or close it.
 */
#include "standins/engine/task_queue.h"

#include <utility>

namespace engine_standin {

void TaskQueue::SetWake(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_ = std::move(wake);
  wake_pending_ = false;
  // Tasks posted before a wake function was set called nobody, so the loop is told about them now.
  if (wake_ && !tasks_.empty()) {
    wake_pending_ = true;
    wake_();
  }
}

bool TaskQueue::Post(Task task) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return false;
  tasks_.push_back(std::move(task));
  // Three posts in a row before the loop runs call wake_ once.
  if (wake_ && !wake_pending_) {
    wake_pending_ = true;
    wake_();
  }
  return true;
}

size_t TaskQueue::RunPending() {
  // Keeps the queue alive while a task shuts its engine down.
  std::shared_ptr<TaskQueue> self = shared_from_this();
  size_t run = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared before the first task is taken, so a task posted during this run asks for a fresh
    // wake-up.
    wake_pending_ = false;
  }
  for (;;) {
    Task task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_ || tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++run;
  }
  return run;
}

void TaskQueue::Close() {
  std::deque<Task> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    wake_ = nullptr;
    dropped.swap(tasks_);
  }
}

bool TaskQueue::empty() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.empty();
}

}  // namespace engine_standin
