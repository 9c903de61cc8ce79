// Encode and decode speed of the standard codec, with memcpy of the same byte
// count and msgpack-c++ on equivalent data as references. Run by hand; see
// docs/performance.md for the command and the numbers.
#define MSGPACK_NO_BOOST
#include <benchmark/benchmark.h>

#include <cstring>
#include <msgpack.hpp>
#include <string>
#include <vector>

#include "flutter/encodable_value.h"
#include "flutter/standard_message_codec.h"

namespace flutter {
namespace {

constexpr size_t kMiB = 1 << 20;

const StandardMessageCodec& Codec() { return StandardMessageCodec::ForSerializer(); }

// The initializeApp request: an app name and a 14-element options list with
// the four required identifiers, two optional ones and eight absent ones.
EncodableValue RequestValue() {
  EncodableValueList options = {
      EncodableValue("AIzaSyA-example-api-key-0123456789abcdef"),
      EncodableValue("1:123456789012:web:0123456789abcdef012345"),
      EncodableValue("123456789012"),
      EncodableValue("corvane-example-project"),
      EncodableValue(),
      EncodableValue("https://corvane-example-project.firebaseio.com"),
      EncodableValue("corvane-example-project.appspot.com"),
  };
  options.resize(14);
  return EncodableValue(EncodableValueList{EncodableValue("[DEFAULT]"), EncodableValue(options)});
}

void PackRequest(msgpack::packer<msgpack::sbuffer>& packer) {
  packer.pack_array(2);
  packer.pack(std::string("[DEFAULT]"));
  packer.pack_array(14);
  packer.pack(std::string("AIzaSyA-example-api-key-0123456789abcdef"));
  packer.pack(std::string("1:123456789012:web:0123456789abcdef012345"));
  packer.pack(std::string("123456789012"));
  packer.pack(std::string("corvane-example-project"));
  packer.pack_nil();
  packer.pack(std::string("https://corvane-example-project.firebaseio.com"));
  packer.pack(std::string("corvane-example-project.appspot.com"));
  for (int i = 7; i < 14; ++i) packer.pack_nil();
}

EncodableValue BytesValue() { return EncodableValue(std::vector<uint8_t>(kMiB, 0x5A)); }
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
void PackDoubles(msgpack::packer<msgpack::sbuffer>& packer) { packer.pack(Doubles()); }

std::vector<float> Floats() {
  std::vector<float> floats(kMiB / sizeof(float));
  for (size_t i = 0; i < floats.size(); ++i) floats[i] = i * 0.25f;
  return floats;
}
EncodableValue FloatsValue() { return EncodableValue(Floats()); }
void PackFloats(msgpack::packer<msgpack::sbuffer>& packer) { packer.pack(Floats()); }

// 100 000 scalars cycling through int32, int64, double, bool, short string
// and null.
constexpr int kScalars = 100000;
EncodableValue ScalarsValue() {
  EncodableValueList list;
  list.reserve(kScalars);
  for (int i = 0; i < kScalars; ++i) {
    switch (i % 6) {
      case 0: list.emplace_back(int32_t{i}); break;
      case 1: list.emplace_back(int64_t{i} << 33); break;
      case 2: list.emplace_back(i * 0.5); break;
      case 3: list.emplace_back(i % 2 == 0); break;
      case 4: list.emplace_back(std::string("s") + std::to_string(i % 1000)); break;
      default: list.emplace_back(); break;
    }
  }
  return EncodableValue(std::move(list));
}
void PackScalars(msgpack::packer<msgpack::sbuffer>& packer) {
  packer.pack_array(kScalars);
  for (int i = 0; i < kScalars; ++i) {
    switch (i % 6) {
      case 0: packer.pack_int32(i); break;
      case 1: packer.pack_int64(int64_t{i} << 33); break;
      case 2: packer.pack_double(i * 0.5); break;
      case 3: if (i % 2 == 0) packer.pack_true(); else packer.pack_false(); break;
      case 4: packer.pack(std::string("s") + std::to_string(i % 1000)); break;
      default: packer.pack_nil(); break;
    }
  }
}

// 10 000 string keys to 32-bit integers.
constexpr int kEntries = 10000;
std::string Key(int i) { return "key-" + std::to_string(100000 + i); }
EncodableValue MapValue() {
  EncodableValueMap map;
  for (int i = 0; i < kEntries; ++i) map.emplace(EncodableValue(Key(i)), EncodableValue(int32_t{i}));
  return EncodableValue(std::move(map));
}
void PackMap(msgpack::packer<msgpack::sbuffer>& packer) {
  packer.pack_map(kEntries);
  for (int i = 0; i < kEntries; ++i) {
    packer.pack(Key(i));
    packer.pack_int32(i);
  }
}

using MakeValue = EncodableValue (*)();
using Pack = void (*)(msgpack::packer<msgpack::sbuffer>&);

void Encode(benchmark::State& state, MakeValue make) {
  EncodableValue value = make();
  size_t size = 0;
  for (auto _ : state) {
    auto bytes = Codec().Encode(value);
    size = bytes->size();
    benchmark::DoNotOptimize(bytes->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void Decode(benchmark::State& state, MakeValue make) {
  std::vector<uint8_t> bytes = *Codec().Encode(make());
  for (auto _ : state) {
    auto value = Codec().Decode(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(value.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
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
    msgpack::object_handle handle = msgpack::unpack(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(handle.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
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
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

#define CODEC_CASE(name, make, pack)                       \
  BENCHMARK_CAPTURE(Encode, name, make);                   \
  BENCHMARK_CAPTURE(Decode, name, make);                   \
  BENCHMARK_CAPTURE(MsgpackPack, name, pack);              \
  BENCHMARK_CAPTURE(MsgpackUnpack, name, pack);

CODEC_CASE(request, RequestValue, PackRequest)
CODEC_CASE(bytes_1mib, BytesValue, PackBytes)
CODEC_CASE(doubles_1mib, DoublesValue, PackDoubles)
CODEC_CASE(floats_1mib, FloatsValue, PackFloats)
CODEC_CASE(scalars_100k, ScalarsValue, PackScalars)
CODEC_CASE(map_10k, MapValue, PackMap)
BENCHMARK_CAPTURE(Memcpy, bytes_1mib, BytesValue);
BENCHMARK_CAPTURE(Memcpy, doubles_1mib, DoublesValue);
BENCHMARK_CAPTURE(Memcpy, floats_1mib, FloatsValue);

}  // namespace
}  // namespace flutter

BENCHMARK_MAIN();
