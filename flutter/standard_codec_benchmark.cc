// Encode and decode speed of the standard codec. References in the same run:
// for typed arrays, memcpy of the same byte count; for structured messages,
// the floor (the identical value tree built and destroyed directly, with the
// best insertion the value model allows), and msgpack-c++ on equivalent
// data. After the runs a summary table with decode / floor is printed. Run
// by hand; see docs/performance.md for the command and the numbers.
#define MSGPACK_NO_BOOST
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <msgpack.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "flutter/byte_streams.h"
#include "flutter/encodable_value.h"
#include "flutter/standard_codec_serializer.h"
#include "flutter/standard_message_codec.h"

namespace flutter {
namespace {

constexpr size_t kMiB = 1 << 20;

const StandardMessageCodec& Codec() {
  return StandardMessageCodec::ForSerializer();
}

// An extension that passes everything on, as the host-API serializer does
// for the standard types: every nested value goes through its
// ReadValueOfType.
class PassingSerializer : public StandardCodecSerializer {
 public:
  EncodableValue ReadValueOfType(uint8_t type,
                                 ByteStreamReader* stream) const override {
    return StandardCodecSerializer::ReadValueOfType(type, stream);
  }
};

const StandardMessageCodec& ExtensionCodec() {
  static const PassingSerializer serializer;
  return StandardMessageCodec::ForSerializer(&serializer);
}

using Root = std::unique_ptr<EncodableValue>;

// A root value as Decode returns it, holding an empty T to fill in place.
template <typename T>
Root NewRoot() {
  return std::make_unique<EncodableValue>(std::in_place_type<T>);
}

template <typename T>
T& RootPayload(const Root& root) {
  return *root->GetIf<T>();
}

// A string value built in place from its bytes, as a decoder must.
template <typename Container>
void EmplaceText(Container& list, std::string_view text) {
  list.emplace_back(std::in_place_type<std::string>, text.data(), text.size());
}

// Inserts at the end, the value built in place from |args|; the entries of
// every case arrive in key order.
template <typename... Args>
EncodableValue& InsertEntry(EncodableValueMap& map, std::string_view key,
                            Args&&... args) {
  return map
      .emplace_hint(map.end(), std::piecewise_construct,
                    std::forward_as_tuple(std::in_place_type<std::string>,
                                          key.data(), key.size()),
                    std::forward_as_tuple(std::forward<Args>(args)...))
      ->second;
}

// The initializeApp request: an app name and a 14-element options list with
// the four required identifiers, two optional ones and eight absent ones.
// Absent options are null.
constexpr std::string_view kAppName = "[DEFAULT]";
constexpr std::optional<std::string_view> kOptions[14] = {
    "test-api-key-1",
    "1:1234567890:web:test-app-id-1",
    "1234567890",
    "test-project-1",
    std::nullopt,
    "https://test-project-1.example.com",
    "test-project-1.example.com",
};

EncodableValue RequestValue() {
  EncodableValueList options;
  for (const auto& option : kOptions) {
    options.push_back(option ? EncodableValue(std::string(*option))
                             : EncodableValue());
  }
  return EncodableValue(
      EncodableValueList{EncodableValue(std::string(kAppName)), options});
}

Root RequestFloor() {
  Root root = NewRoot<EncodableValueList>();
  EncodableValueList& request = RootPayload<EncodableValueList>(root);
  request.reserve(2);
  EmplaceText(request, kAppName);
  auto& options = *request.emplace_back(std::in_place_type<EncodableValueList>)
                       .GetIf<EncodableValueList>();
  options.reserve(14);
  for (const auto& option : kOptions) {
    if (option) {
      EmplaceText(options, *option);
    } else {
      options.emplace_back();
    }
  }
  return root;
}

void PackRequest(msgpack::packer<msgpack::sbuffer>& packer) {
  packer.pack_array(2);
  packer.pack(std::string(kAppName));
  packer.pack_array(14);
  for (const auto& option : kOptions) {
    if (option) {
      packer.pack(std::string(*option));
    } else {
      packer.pack_nil();
    }
  }
}

EncodableValue BytesValue() {
  return EncodableValue(std::vector<uint8_t>(kMiB, 0x5A));
}
void PackBytes(msgpack::packer<msgpack::sbuffer>& packer) {
  std::vector<char> bytes(kMiB, 0x5A);
  packer.pack_bin(static_cast<uint32_t>(bytes.size()));
  packer.pack_bin_body(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::vector<double> Doubles() {
  std::vector<double> doubles(kMiB / sizeof(double));
  for (size_t i = 0; i < doubles.size(); ++i) doubles[i] = i * 0.25;
  return doubles;
}
EncodableValue DoublesValue() { return EncodableValue(Doubles()); }
void PackDoubles(msgpack::packer<msgpack::sbuffer>& packer) {
  packer.pack(Doubles());
}

std::vector<float> Floats() {
  std::vector<float> floats(kMiB / sizeof(float));
  for (size_t i = 0; i < floats.size(); ++i) floats[i] = i * 0.25f;
  return floats;
}
EncodableValue FloatsValue() { return EncodableValue(Floats()); }
void PackFloats(msgpack::packer<msgpack::sbuffer>& packer) {
  packer.pack(Floats());
}

// 100 000 scalars cycling through int32, int64, double, bool, short string
// and null.
constexpr int kScalars = 100000;

const std::vector<std::string>& ScalarTexts() {
  static const auto* texts = [] {
    auto* texts = new std::vector<std::string>();
    for (int i = 0; i < 1000; ++i) texts->push_back("s" + std::to_string(i));
    return texts;
  }();
  return *texts;
}

template <typename Container>
void EmplaceScalar(Container& list, int i) {
  switch (i % 6) {
    case 0:
      list.emplace_back(int32_t{i});
      break;
    case 1:
      list.emplace_back(int64_t{i} << 33);
      break;
    case 2:
      list.emplace_back(i * 0.5);
      break;
    case 3:
      list.emplace_back(i % 2 == 0);
      break;
    case 4:
      EmplaceText(list, ScalarTexts()[i % 1000]);
      break;
    default:
      list.emplace_back();
      break;
  }
}

EncodableValue ScalarsValue() {
  EncodableValueList list;
  for (int i = 0; i < kScalars; ++i) EmplaceScalar(list, i);
  return EncodableValue(std::move(list));
}

Root ScalarsFloor() {
  Root root = NewRoot<EncodableValueList>();
  EncodableValueList& list = RootPayload<EncodableValueList>(root);
  list.reserve(kScalars);
  const std::vector<std::string>& texts = ScalarTexts();
  for (int i = 0; i < kScalars; ++i) {
    // The strings case reads the prepared texts directly.
    if (i % 6 == 4) {
      EmplaceText(list, texts[i % 1000]);
    } else {
      EmplaceScalar(list, i);
    }
  }
  return root;
}

void PackScalars(msgpack::packer<msgpack::sbuffer>& packer) {
  packer.pack_array(kScalars);
  for (int i = 0; i < kScalars; ++i) {
    switch (i % 6) {
      case 0:
        packer.pack_int32(i);
        break;
      case 1:
        packer.pack_int64(int64_t{i} << 33);
        break;
      case 2:
        packer.pack_double(i * 0.5);
        break;
      case 3:
        if (i % 2 == 0) {
          packer.pack_true();
        } else {
          packer.pack_false();
        }
        break;
      case 4:
        packer.pack(ScalarTexts()[i % 1000]);
        break;
      default:
        packer.pack_nil();
        break;
    }
  }
}

// 10 000 string keys to 32-bit integers.
constexpr int kEntries = 10000;

const std::vector<std::string>& Keys() {
  static const auto* keys = [] {
    auto* keys = new std::vector<std::string>();
    for (int i = 0; i < kEntries; ++i) {
      keys->push_back("key-" + std::to_string(100000 + i));
    }
    return keys;
  }();
  return *keys;
}

EncodableValue MapValue() {
  EncodableValueMap map;
  for (int i = 0; i < kEntries; ++i) {
    map.emplace(EncodableValue(Keys()[i]), EncodableValue(int32_t{i}));
  }
  return EncodableValue(std::move(map));
}

Root MapFloor() {
  Root root = NewRoot<EncodableValueMap>();
  EncodableValueMap& map = RootPayload<EncodableValueMap>(root);
  const std::vector<std::string>& keys = Keys();
  for (int i = 0; i < kEntries; ++i) InsertEntry(map, keys[i], int32_t{i});
  return root;
}

void PackMap(msgpack::packer<msgpack::sbuffer>& packer) {
  packer.pack_map(kEntries);
  for (int i = 0; i < kEntries; ++i) {
    packer.pack(Keys()[i]);
    packer.pack_int32(i);
  }
}

// 1 000 records in a list, each a map of 8 string keys (in key order) to
// bool, int64, int32, string, null, double, a list of two strings, double.
constexpr int kRecords = 1000;

const std::vector<std::string>& RecordNames() {
  static const auto* names = [] {
    auto* names = new std::vector<std::string>();
    for (int i = 0; i < kRecords; ++i) {
      names->push_back("item-" + std::to_string(i));
    }
    return names;
  }();
  return *names;
}

constexpr std::string_view kTags[2] = {"tag-one", "tag-two"};

void FillRecord(EncodableValueMap& record, int i) {
  InsertEntry(record, "active", i % 3 == 0);
  InsertEntry(record, "count", int64_t{i} * 1000003);
  InsertEntry(record, "id", int32_t{i});
  const std::string& name = RecordNames()[i];
  InsertEntry(record, "name", std::in_place_type<std::string>, name.data(),
              name.size());
  InsertEntry(record, "parent");
  InsertEntry(record, "price", i * 0.01);
  auto& tags =
      *InsertEntry(record, "tags", std::in_place_type<EncodableValueList>)
           .GetIf<EncodableValueList>();
  tags.reserve(2);
  for (std::string_view tag : kTags) EmplaceText(tags, tag);
  InsertEntry(record, "weight", i * 1.5);
}

EncodableValue RecordsValue() {
  EncodableValueList records;
  for (int i = 0; i < kRecords; ++i) {
    EncodableValueMap record;
    FillRecord(record, i);
    records.emplace_back(std::move(record));
  }
  return EncodableValue(std::move(records));
}

Root RecordsFloor() {
  Root root = NewRoot<EncodableValueList>();
  EncodableValueList& records = RootPayload<EncodableValueList>(root);
  records.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    FillRecord(*records.emplace_back(std::in_place_type<EncodableValueMap>)
                    .GetIf<EncodableValueMap>(),
               i);
  }
  return root;
}

void PackRecords(msgpack::packer<msgpack::sbuffer>& packer) {
  packer.pack_array(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    packer.pack_map(8);
    packer.pack(std::string("active"));
    if (i % 3 == 0) {
      packer.pack_true();
    } else {
      packer.pack_false();
    }
    packer.pack(std::string("count"));
    packer.pack_int64(int64_t{i} * 1000003);
    packer.pack(std::string("id"));
    packer.pack_int32(i);
    packer.pack(std::string("name"));
    packer.pack(RecordNames()[i]);
    packer.pack(std::string("parent"));
    packer.pack_nil();
    packer.pack(std::string("price"));
    packer.pack_double(i * 0.01);
    packer.pack(std::string("tags"));
    packer.pack_array(2);
    for (std::string_view tag : kTags) packer.pack(std::string(tag));
    packer.pack(std::string("weight"));
    packer.pack_double(i * 1.5);
  }
}

using MakeValue = EncodableValue (*)();
using MakeRoot = Root (*)();
using Pack = void (*)(msgpack::packer<msgpack::sbuffer>&);

void Encode(benchmark::State& state, MakeValue make) {
  const StandardMessageCodec& codec = Codec();
  EncodableValue value = make();
  size_t size = 0;
  for (auto _ : state) {
    auto bytes = codec.Encode(value);
    size = bytes->size();
    benchmark::DoNotOptimize(bytes->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void Decode(benchmark::State& state, MakeValue make) {
  const StandardMessageCodec& codec = Codec();
  std::vector<uint8_t> bytes = *codec.Encode(make());
  for (auto _ : state) {
    auto value = codec.Decode(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(value.get());
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * bytes.size()));
}

void DecodeThroughExtension(benchmark::State& state, MakeValue make) {
  const StandardMessageCodec& codec = ExtensionCodec();
  std::vector<uint8_t> bytes = *codec.Encode(make());
  for (auto _ : state) {
    auto value = codec.Decode(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(value.get());
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * bytes.size()));
}

// The same tree as Decode gives, built and destroyed directly. |build| must
// build a tree equivalent to |make|'s; checked once before timing.
void Floor(benchmark::State& state, MakeValue make, MakeRoot build) {
  EncodableValue expected = make();
  Root check = build();
  if (expected < *check || *check < expected) {
    state.SkipWithError("the floor builds a different tree");
    return;
  }
  check.reset();
  for (auto _ : state) {
    Root root = build();
    benchmark::DoNotOptimize(root.get());
  }
}

void MsgpackPack(benchmark::State& state, Pack pack) {
  size_t size = 0;
  for (auto _ : state) {
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> packer(buffer);
    pack(packer);
    size = buffer.size();
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void MsgpackUnpack(benchmark::State& state, Pack pack) {
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> packer(buffer);
  pack(packer);
  for (auto _ : state) {
    msgpack::object_handle handle =
        msgpack::unpack(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(handle.get());
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * buffer.size()));
}

// memcpy of the encoded size of |make| into a buffer allocated once: the
// floor that one block move per array allows.
void Memcpy(benchmark::State& state, MakeValue make) {
  std::vector<uint8_t> source = *Codec().Encode(make());
  std::vector<uint8_t> destination(source.size());
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), source.size());
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * source.size()));
}

#define CODEC_CASE(name, make, pack)          \
  BENCHMARK_CAPTURE(Encode, name, make);      \
  BENCHMARK_CAPTURE(Decode, name, make);      \
  BENCHMARK_CAPTURE(MsgpackPack, name, pack); \
  BENCHMARK_CAPTURE(MsgpackUnpack, name, pack);

#define STRUCTURED_CASE(name, make, build, pack) \
  CODEC_CASE(name, make, pack)                   \
  BENCHMARK_CAPTURE(Floor, name, make, build);   \
  BENCHMARK_CAPTURE(DecodeThroughExtension, name, make);

#define ARRAY_CASE(name, make, pack) \
  CODEC_CASE(name, make, pack)       \
  BENCHMARK_CAPTURE(Memcpy, name, make);

STRUCTURED_CASE(request, RequestValue, RequestFloor, PackRequest)
STRUCTURED_CASE(scalars_100k, ScalarsValue, ScalarsFloor, PackScalars)
STRUCTURED_CASE(map_10k, MapValue, MapFloor, PackMap)
STRUCTURED_CASE(records_1k, RecordsValue, RecordsFloor, PackRecords)
ARRAY_CASE(bytes_1mib, BytesValue, PackBytes)
ARRAY_CASE(doubles_1mib, DoublesValue, PackDoubles)
ARRAY_CASE(floats_1mib, FloatsValue, PackFloats)

// Prints the usual console output, then one Markdown table row per case
// with the CPU times (the median when repeated) and the ratios.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      bool repeated = run.repetitions > 1;
      if (repeated != (run.run_type == Run::RT_Aggregate)) continue;
      if (repeated && run.aggregate_name != "median") continue;
      const std::string& name = run.run_name.function_name;
      std::string kind = name.substr(0, name.find('/'));
      std::string label = name.substr(name.find('/') + 1);
      // Cases in the order they are registered, whatever order they ran in.
      auto place = order_.find(label);
      if (place == order_.end() || run.family_index < place->second) {
        order_[label] = run.family_index;
      }
      times_[label][kind] = run.GetAdjustedCPUTime() /
                            benchmark::GetTimeUnitMultiplier(run.time_unit) *
                            1e9;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\n| case | encode | decode | floor | memcpy | decode / floor "
        "| decode / memcpy | decode through an extension | msgpack pack "
        "| msgpack unpack |\n"
        "|---|---|---|---|---|---|---|---|---|---|\n");
    std::vector<std::pair<int64_t, std::string>> labels;
    for (const auto& entry : order_) {
      labels.emplace_back(entry.second, entry.first);
    }
    std::sort(labels.begin(), labels.end());
    for (const auto& [index, label] : labels) {
      std::map<std::string, double>& time = times_[label];
      std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                  label.c_str(), Time(time, "Encode").c_str(),
                  Time(time, "Decode").c_str(), Time(time, "Floor").c_str(),
                  Time(time, "Memcpy").c_str(),
                  Ratio(time, "Decode", "Floor").c_str(),
                  Ratio(time, "Decode", "Memcpy").c_str(),
                  Time(time, "DecodeThroughExtension").c_str(),
                  Time(time, "MsgpackPack").c_str(),
                  Time(time, "MsgpackUnpack").c_str());
    }
  }

 private:
  static std::string Time(std::map<std::string, double>& time,
                          const std::string& kind) {
    if (time.count(kind) == 0) return "";
    double ns = time[kind];
    char text[32];
    if (ns < 1e4) {
      std::snprintf(text, sizeof(text), "%.0f ns", ns);
    } else if (ns < 1e7) {
      std::snprintf(text, sizeof(text), "%.1f µs", ns / 1e3);
    } else {
      std::snprintf(text, sizeof(text), "%.2f ms", ns / 1e6);
    }
    return text;
  }

  static std::string Ratio(std::map<std::string, double>& time,
                           const std::string& a, const std::string& b) {
    if (time.count(a) == 0 || time.count(b) == 0) return "";
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f×", time[a] / time[b]);
    return text;
  }

  std::map<std::string, int64_t> order_;
  std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace
}  // namespace flutter

int main(int argc, char** argv) {
  // Every case measures the heap in one steady state. By default glibc gives
  // the top of the heap back to the system whenever more than 128 KB of it is
  // free, so a case that happens to free its tree from the top pays page
  // faults for fresh memory on every iteration (seen as a tenfold floor for
  // the records case), and one that does not, does not.
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  flutter::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
