#include <pthread.h>

#include <cstdint>

#include "flutter/stack_use_for_test.h"

namespace flutter {

namespace {

struct Start {
  void (*entry)(void*);
  void* argument;
};

void* ThreadMain(void* start) {
  static_cast<Start*>(start)->entry(static_cast<Start*>(start)->argument);
  return nullptr;
}

bool StartAndJoin(size_t stack_size, void (*entry)(void*), void* argument,
                  std::string* error) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int result = pthread_attr_setstacksize(&attributes, stack_size);
  if (result != 0) {
    pthread_attr_destroy(&attributes);
    *error = "pthread_attr_setstacksize failed: " + std::to_string(result);
    return false;
  }
  Start start{entry, argument};
  pthread_t thread;
  result = pthread_create(&thread, &attributes, ThreadMain, &start);
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    *error = "pthread_create failed: " + std::to_string(result);
    return false;
  }
  pthread_join(thread, nullptr);
  return true;
}

struct Probe {
  size_t above_entry = 0;  // bytes of the stack block above the entry frame
  int result = 0;
};

// glibc carves a thread's static TLS (large under the thread sanitizer) out
// of the top of its stack block; a Windows thread's stack holds frames only.
void MeasureBlockAboveEntry(void* argument) {
  Probe* probe = static_cast<Probe*>(argument);
  volatile uint8_t mark = 0;
  pthread_attr_t attributes;
  probe->result = pthread_getattr_np(pthread_self(), &attributes);
  if (probe->result != 0) return;
  void* base = nullptr;
  size_t size = 0;
  probe->result = pthread_attr_getstack(&attributes, &base, &size);
  pthread_attr_destroy(&attributes);
  if (probe->result != 0) return;
  probe->above_entry = reinterpret_cast<uintptr_t>(base) + size -
                       reinterpret_cast<uintptr_t>(&mark);
}

}  // namespace

bool RunOnThreadWithStack(size_t stack_size, void (*entry)(void*),
                          void* argument, std::string* error) {
  // Grows the block by what the C library keeps in it, so that |entry| has
  // |stack_size| bytes of frames below it.
  Probe probe;
  if (!StartAndJoin(stack_size, MeasureBlockAboveEntry, &probe, error)) {
    return false;
  }
  if (probe.result != 0) {
    *error = "pthread_getattr_np failed: " + std::to_string(probe.result);
    return false;
  }
  constexpr size_t kPage = 4096;
  size_t size = (stack_size + probe.above_entry + kPage - 1) / kPage * kPage;
  return StartAndJoin(size, entry, argument, error);
}

}  // namespace flutter
