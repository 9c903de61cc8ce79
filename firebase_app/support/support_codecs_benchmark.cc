// Payload-shaped JSON, gzip and Base64 costs. The reference for gzip is
// zlib's own one-shot gzip (deflateInit2 with window bits 31) of the same
// JSON text, in the same run.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "firebase_app/support/base64.h"
#include "firebase_app/support/variant.h"
#include "firebase_app/support/variant_json.h"
#include "firebase_app/support/zlib.h"

namespace firebase {
namespace {

// Dates per user agent, so the benchmark arguments 1, 10 and 40 stand for 30, 300 and 1200 dates.
constexpr int kDates = 30;

// Stored heartbeats: user agent to dates, as the heartbeat log holds them.
using Heartbeats = std::map<std::string, std::vector<std::string>>;

// The input depends on nothing but `agents`, so the JSON and gzip benchmarks measure the same
// document for the same argument. The number `a` appears twice in each agent string, which keeps
// the map keys distinct.
Heartbeats MakeHeartbeats(int agents) {
  Heartbeats heartbeats;
  for (int a = 0; a < agents; ++a) {
    char agent[128];
    std::snprintf(agent, sizeof(agent),
                  "test-agent/%d.0.0 example-lib/2.3.%d fire-test/4", a, a);
    std::vector<std::string>& dates = heartbeats[agent];
    for (int d = 1; d <= kDates; ++d) {
      char date[16];
      // Days stay within 1 to 28, valid in every month, and no date repeats: d = 1 gives
      // 2024-01-02, d = 27 gives 2024-01-28, d = 28 gives 2024-02-01 and d = 30 gives 2024-02-03.
      std::snprintf(date, sizeof(date), "2024-%02d-%02d", 1 + d / 28,
                    1 + d % 28);
      dates.push_back(date);
    }
  }
  return heartbeats;
}

// The heartbeat payload's document as a Variant tree (small-string dates,
// static keys), written as compact JSON: VariantToJson's cost on it. The
// payload itself writes the same text without the tree.
std::string PayloadJson(const Heartbeats& heartbeats) {
  // The braces make this an object holding an empty list; with parentheses in their place it would
  // declare a function.
  Variant list(std::vector<Variant>{});
  for (const auto& agent : heartbeats) {
    Variant dates(std::vector<Variant>{});
    dates.vector().reserve(agent.second.size());
    for (const std::string& date : agent.second) {
      dates.vector().push_back(Variant(date));
    }
    Variant entry(std::map<Variant, Variant>{});
    entry.map()[Variant("agent")] = Variant(agent.first);
    // Moved, like `entry` and `list` below, so that the finished subtree is handed over instead of
    // being copied again at each level.
    entry.map()[Variant("dates")] = std::move(dates);
    list.vector().push_back(std::move(entry));
  }
  Variant top(std::map<Variant, Variant>{});
  top.map()[Variant("heartbeats")] = std::move(list);
  top.map()[Variant("version")] = Variant("2");
  return VariantToJson(top);
}

// Room for data that hardly compresses: the input size, a thousandth more and 40 bytes for headers
// and trailer. 2000 bytes of JSON get 2000 + 2 + 40 = 2042. Both gzip functions use it, so they
// allocate alike.
uint32_t OutputRoom(size_t n) {
  return static_cast<uint32_t>(n + n / 1000 + 40);
}

std::string OurGzip(const std::string& json) {
  ZLib zlib;
  zlib.SetGzipMode();
  std::string out(OutputRoom(json.size()), '\0');
  // Passed in as the room available and read back as the compressed size, to which the string is
  // then cut.
  uint32_t out_len = static_cast<uint32_t>(out.size());
  if (zlib.Compress(reinterpret_cast<uint8_t*>(&out[0]), &out_len,
                    reinterpret_cast<const uint8_t*>(json.data()),
                    static_cast<uint32_t>(json.size())) != Z_OK) {
    // An empty result marks failure; in the benchmarks it would show as a gzip_bytes counter of 0.
    return std::string();
  }
  out.resize(out_len);
  return out;
}

// Sets up and tears down its stream on every call, as OurGzip constructs its ZLib object on every
// call, so both timings include the setup.
std::string ReferenceGzip(const std::string& json) {
  z_stream stream = {};
  // 31 is the largest window, 15 bits, plus 16 to ask for a gzip wrapper instead of a zlib one; 8
  // is zlib's default memory level.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8,
               Z_DEFAULT_STRATEGY);
  std::string out(OutputRoom(json.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(json.data()));
  stream.avail_in = static_cast<uInt>(json.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  // All input and the whole output room are offered at once, so a single call with Z_FINISH can
  // complete the stream.
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

void SetJsonCounters(benchmark::State& state, const std::string& json) {
  state.counters["json_bytes"] = static_cast<double>(json.size());
}

// The heartbeats are built before the timed loop; only the tree and its JSON text are measured.
// The counter comes from one more run after the loop, outside the timing.
void BM_PayloadJson(benchmark::State& state) {
  const Heartbeats heartbeats =
      MakeHeartbeats(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(PayloadJson(heartbeats));
  SetJsonCounters(state, PayloadJson(heartbeats));
}
BENCHMARK(BM_PayloadJson)->Arg(1)->Arg(10)->Arg(40);

void BM_GzipOurs(benchmark::State& state) {
  const std::string json =
      PayloadJson(MakeHeartbeats(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(OurGzip(json));
  SetJsonCounters(state, json);
  state.counters["gzip_bytes"] = static_cast<double>(OurGzip(json).size());
}
BENCHMARK(BM_GzipOurs)->Arg(1)->Arg(10)->Arg(40);

void BM_GzipReference(benchmark::State& state) {
  const std::string json =
      PayloadJson(MakeHeartbeats(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(ReferenceGzip(json));
  SetJsonCounters(state, json);
  state.counters["gzip_bytes"] =
      static_cast<double>(ReferenceGzip(json).size());
}
BENCHMARK(BM_GzipReference)->Arg(1)->Arg(10)->Arg(40);

// The three payload steps in a row (tree and JSON, gzip, URL-safe Base64
// without "="), composed here from the building blocks.
void BM_PayloadSteps(benchmark::State& state) {
  const Heartbeats heartbeats =
      MakeHeartbeats(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Declared inside the loop, so every iteration pays for a new output string, whereas
    // BM_Base64Encode keeps one string across iterations.
    std::string encoded;
    Base64EncodeUrlSafe(OurGzip(PayloadJson(heartbeats)), &encoded);
    benchmark::DoNotOptimize(encoded);
  }
  std::string encoded;
  Base64EncodeUrlSafe(OurGzip(PayloadJson(heartbeats)), &encoded);
  state.counters["encoded_chars"] = static_cast<double>(encoded.size());
}
BENCHMARK(BM_PayloadSteps)->Arg(1)->Arg(10)->Arg(40);

// Reproducible pseudo-random bytes from a linear congruential generator with a fixed seed. The top
// byte of the state is used because the low bits of such a generator repeat after short periods.
std::string Noise(size_t size) {
  std::string bytes(size, '\0');
  uint32_t s = 12345;
  for (char& byte : bytes) {
    s = s * 1103515245u + 12345u;
    byte = static_cast<char>(s >> 24);
  }
  return bytes;
}

// Not a multiple of 3: 1048576 = 3 * 349525 + 1, so the encoder also handles a partial last group.
constexpr size_t kMiB = 1 << 20;

void BM_Base64Encode(benchmark::State& state) {
  const std::string bytes = Noise(kMiB);
  std::string text;
  for (auto _ : state) {
    Base64EncodeUrlSafe(bytes, &text);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMiB);
}
BENCHMARK(BM_Base64Encode);

void BM_Base64Decode(benchmark::State& state) {
  std::string text;
  Base64EncodeUrlSafe(Noise(kMiB), &text);
  std::string bytes;
  for (auto _ : state) {
    Base64Decode(text, &bytes);
    benchmark::DoNotOptimize(bytes);
  }
  // Counts decoded bytes, not Base64 characters, so the rate compares directly with
  // BM_Base64Encode.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMiB);
}
BENCHMARK(BM_Base64Decode);

}  // namespace
}  // namespace firebase
