#ifndef STANDINS_ENGINE_TASK_QUEUE_H_
#define STANDINS_ENGINE_TASK_QUEUE_H_

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace engine_standin {

// The work an engine posts to its thread's message loop. Post may be called
// from any thread; RunPending runs on the engine's thread. Once closed, the
// queue drops what it holds and refuses new work, so nothing posted by an
// engine runs after the engine has shut down, even when a task shuts the
// engine down while the loop is running its tasks.
class TaskQueue : public std::enable_shared_from_this<TaskQueue> {
 public:
  using Task = std::function<void()>;

  TaskQueue() = default;
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // |wake| is called (under the queue's lock) when work arrives in an empty
  // queue whose previous wake-up has been taken; it must only post a wake-up.
  void SetWake(std::function<void()> wake);

  // Returns false (and drops |task|) once the queue is closed.
  bool Post(Task task);

  // Runs tasks one at a time, oldest first, until the queue is empty or
  // closed. Returns the number of tasks run.
  size_t RunPending();

  // Drops every queued task and refuses later ones. Tasks are destroyed
  // outside the lock.
  void Close();

  bool empty();

 private:
  std::mutex mutex_;
  std::deque<Task> tasks_;
  std::function<void()> wake_;
  bool wake_pending_ = false;
  bool closed_ = false;
};

}  // namespace engine_standin

#endif  // STANDINS_ENGINE_TASK_QUEUE_H_
