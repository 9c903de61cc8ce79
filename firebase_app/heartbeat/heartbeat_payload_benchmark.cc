// The cost of making a heartbeat payload (BuildPayloadJson, then
// CompressAndEncode) against zlib's own one-shot gzip (deflateInit2 with
// window bits 31) of the same JSON text, in the same run.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "firebase_app/heartbeat/heartbeat_payload.h"

namespace firebase {
namespace heartbeat {
namespace {

// Times the payload path and its parts over synthetic logs of 1, 10 and 40 agents. MakeLog
// supplies the input, built before the timed loop so that its cost stays out of the result. Both
// compressors get the text that BuildPayloadJson makes from the same log, so rows with equal
// arguments can be compared.
constexpr int kDates = 30;

// `agents` made-up user agents with 30 dates each.
HeartbeatLog MakeLog(int agents) {
  HeartbeatLog log;
  log.last_logged_date = "2024-02-03";
  for (int a = 0; a < agents; ++a) {
    char agent[128];
    std::snprintf(agent, sizeof(agent),
                  "test-agent/%d.0.0 example-lib/2.3.%d fire-test/4", a, a);
    // The number in the agent text makes each key distinct, so every pass starts a new, empty
    // list.
    std::vector<std::string>& dates = log.heartbeats[agent];
    for (int d = 1; d <= kDates; ++d) {
      char date[32];
      // Days run from 1 to 28, valid in any month, and the dates ascend without repeats: d = 27
      // gives 2024-01-28, d = 28 gives 2024-02-01 and d = 30 gives 2024-02-03, the last logged
      // date above.
      std::snprintf(date, sizeof(date), "2024-%02d-%02d", 1 + d / 28,
                    1 + d % 28);
      dates.push_back(date);
    }
  }
  return log;
}

std::string ReferenceGzip(const std::string& json) {
  // Zeroed allocator fields make zlib use its default allocator.
  z_stream stream = {};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8,
               Z_DEFAULT_STRATEGY);
  // The same room as CompressedRoom gives, so that a single deflate call with Z_FINISH can
  // complete the stream.
  std::string out(json.size() + json.size() / 1000 + 40, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(json.data()));
  stream.avail_in = static_cast<uInt>(json.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

void BM_Payload(benchmark::State& state) {
  const HeartbeatLog log = MakeLog(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(CompressAndEncode(BuildPayloadJson(log)));
  }
  const std::string json = BuildPayloadJson(log);
  state.counters["json_bytes"] = static_cast<double>(json.size());
  // 0 here means that CompressAndEncode gave empty text, for instance because the result exceeded
  // kMaxPayloadLength.
  state.counters["payload_chars"] =
      static_cast<double>(CompressAndEncode(json).size());
}
BENCHMARK(BM_Payload)->Arg(1)->Arg(10)->Arg(40);

void BM_ReferenceGzip(benchmark::State& state) {
  const std::string json =
      BuildPayloadJson(MakeLog(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(ReferenceGzip(json));
  state.counters["json_bytes"] = static_cast<double>(json.size());
  state.counters["gzip_bytes"] =
      static_cast<double>(ReferenceGzip(json).size());
}
BENCHMARK(BM_ReferenceGzip)->Arg(1)->Arg(10)->Arg(40);

// The parts of BM_Payload, to show where its time goes.
void BM_BuildPayloadJson(benchmark::State& state) {
  const HeartbeatLog log = MakeLog(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(BuildPayloadJson(log));
}
BENCHMARK(BM_BuildPayloadJson)->Arg(1)->Arg(10)->Arg(40);

// Unlike BM_ReferenceGzip, this includes the Base64 step.
void BM_CompressAndEncode(benchmark::State& state) {
  const std::string json =
      BuildPayloadJson(MakeLog(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(CompressAndEncode(json));
}
BENCHMARK(BM_CompressAndEncode)->Arg(1)->Arg(10)->Arg(40);

// Measures real decoding only while the payload is not empty; payload_chars of BM_Payload shows
// that for the same argument.
void BM_DecodeAndDecompress(benchmark::State& state) {
  const std::string payload = CompressAndEncode(
      BuildPayloadJson(MakeLog(static_cast<int>(state.range(0)))));
  for (auto _ : state) benchmark::DoNotOptimize(DecodeAndDecompress(payload));
}
BENCHMARK(BM_DecodeAndDecompress)->Arg(1)->Arg(10)->Arg(40);

}  // namespace
}  // namespace heartbeat
}  // namespace firebase
