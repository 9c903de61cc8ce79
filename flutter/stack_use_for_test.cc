#include "flutter/stack_use_for_test.h"

#include <cstdint>

namespace flutter {

namespace {

constexpr uint8_t kPaint = 0xA5;

struct Job {
  size_t painted;
  const std::function<void()>* body;
  size_t used;
};

// Paints |size| bytes of fresh stack and returns their lowest address. A
// local array is how the stack grows portably: the compiler probes it page by
// page, as a Windows stack needs.
[[gnu::noinline]] uintptr_t Paint(size_t size) {
  volatile uint8_t area[512 * 1024];
  size_t count = size < sizeof(area) ? size : sizeof(area);
  for (size_t i = 0; i < count; ++i) area[sizeof(area) - count + i] = kPaint;
  return reinterpret_cast<uintptr_t>(&area[sizeof(area) - count]);
}

// Reads stack memory that no live frame owns any more, so the address
// sanitizer must not check it.
[[gnu::noinline, gnu::no_sanitize_address]] uintptr_t DeepestChange(
    uintptr_t low, uintptr_t high) {
  for (uintptr_t address = low; address < high; ++address) {
    if (*reinterpret_cast<volatile uint8_t*>(address) != kPaint) return address;
  }
  return high;
}

void RunJob(void* argument) {
  Job* job = static_cast<Job*>(argument);
  volatile uint8_t mark = 0;
  uintptr_t top = reinterpret_cast<uintptr_t>(&mark);
  uintptr_t low = Paint(job->painted);
  (*job->body)();
  job->used = top - DeepestChange(low, top);
}

}  // namespace

bool MeasureStackUse(size_t stack_size, const std::function<void()>& body,
                     size_t* used, std::string* error) {
  // Leaves room for the thread's own start-up frames above the paint.
  Job job{stack_size - stack_size / 8, &body, 0};
  if (!RunOnThreadWithStack(stack_size, RunJob, &job, error)) return false;
  *used = job.used;
  return true;
}

}  // namespace flutter
