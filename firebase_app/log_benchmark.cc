// The cost of a message below the level (one lock round trip and one
// compare), against one that is formatted and delivered to a sink.

#include "benchmark/benchmark.h"
#include "firebase_app/log.h"
#include "firebase_app/logger.h"

namespace firebase {
namespace {

void DropMessage(LogLevel level, const char* message, void* data) {
  benchmark::DoNotOptimize(message);
}

void BM_DroppedDebugMessage(benchmark::State& state) {
  LogSetLevel(kLogLevelInfo);
  int i = 0;
  for (auto _ : state) LogDebug("dropped message %d", ++i);
}
BENCHMARK(BM_DroppedDebugMessage);

void BM_DroppedDebugMessageThroughAppLogger(benchmark::State& state) {
  LogSetLevel(kLogLevelInfo);
  Logger logger(SystemLogger::Get());
  int i = 0;
  for (auto _ : state) logger.LogDebug("dropped message %d", ++i);
}
BENCHMARK(BM_DroppedDebugMessageThroughAppLogger);

void BM_DeliveredInfoMessage(benchmark::State& state) {
  LogSetCallback(DropMessage, nullptr);
  int i = 0;
  for (auto _ : state) LogInfo("delivered message %d", ++i);
  LogSetCallback(nullptr, nullptr);
}
BENCHMARK(BM_DeliveredInfoMessage);

}  // namespace
}  // namespace firebase
