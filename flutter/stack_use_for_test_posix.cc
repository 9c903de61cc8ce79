#include <pthread.h>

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

}  // namespace

bool RunOnThreadWithStack(size_t stack_size, void (*entry)(void*),
                          void* argument, std::string* error) {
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

}  // namespace flutter
