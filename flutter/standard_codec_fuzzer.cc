// Decodes arbitrary bytes, re-encodes the value and checks that decoding
// those bytes again gives an equivalent value. Also checks that reading the
// buffer directly, reading it through the reader's virtual operations, and
// reading value by value through an extension all give the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "flutter/byte_buffer_streams.h"
#include "flutter/encodable_value.h"
#include "flutter/standard_codec_serializer.h"
#include "flutter/standard_message_codec.h"

namespace {

using flutter::EncodableValue;
using flutter::EncodableValueList;
using flutter::EncodableValueMap;

template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() &&
         (a.empty() ||
          std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Exact structural identity, doubles by their bits (NaN payloads and the sign
// of zero survive a round trip). Linear in the size of the values.
bool Identical(const EncodableValue& a, const EncodableValue& b) {
  if (a.index() != b.index()) return false;
  switch (a.index()) {
    case EncodableValue::kDouble: {
      double x = a.Get<double>(), y = b.Get<double>();
      return std::memcmp(&x, &y, sizeof(double)) == 0;
    }
    case EncodableValue::kFloat64List:
      return SameBits(a.Get<std::vector<double>>(),
                      b.Get<std::vector<double>>());
    case EncodableValue::kFloat32List:
      return SameBits(a.Get<std::vector<float>>(), b.Get<std::vector<float>>());
    case EncodableValue::kList: {
      const auto& x = a.Get<EncodableValueList>();
      const auto& y = b.Get<EncodableValueList>();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!Identical(x[i], y[i])) return false;
      }
      return true;
    }
    case EncodableValue::kMap: {
      const auto& x = a.Get<EncodableValueMap>();
      const auto& y = b.Get<EncodableValueMap>();
      if (x.size() != y.size()) return false;
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (!Identical(i->first, j->first) || !Identical(i->second, j->second))
          return false;
      }
      return true;
    }
    default:
      // Remaining alternatives compare exactly under the ordering.
      return !(a < b) && !(b < a);
  }
}

// Forwards every operation to a buffer reader, so that the serializer reads
// through the virtual operations.
class ForwardingReader : public flutter::ByteStreamReader {
 public:
  ForwardingReader(const uint8_t* bytes, size_t size) : inner_(bytes, size) {}

  uint8_t GetByte() override { return inner_.GetByte(); }
  void GetBytes(uint8_t* buffer, size_t length) override {
    inner_.GetBytes(buffer, length);
  }
  void SkipToAlignment(size_t alignment) override {
    inner_.SkipToAlignment(alignment);
  }
  size_t RemainingBytes() const override { return inner_.RemainingBytes(); }
  const uint8_t* GetBlock(size_t length) override {
    return inner_.GetBlock(length);
  }

 private:
  flutter::ByteBufferStreamReader inner_;
};

// An extension that passes everything on, so that every nested value goes
// through its ReadValueOfType.
class PassingSerializer : public flutter::StandardCodecSerializer {
 public:
  EncodableValue ReadValueOfType(
      uint8_t type, flutter::ByteStreamReader* stream) const override {
    return flutter::StandardCodecSerializer::ReadValueOfType(type, stream);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const flutter::StandardMessageCodec& codec =
      flutter::StandardMessageCodec::ForSerializer();
  std::unique_ptr<flutter::EncodableValue> first = codec.Decode(data, size);
  if (!first) std::abort();
  if (data != nullptr) {
    static const PassingSerializer passing;
    ForwardingReader forwarding(data, size);
    if (!Identical(*first, codec.serializer().ReadNextValue(&forwarding))) {
      std::abort();
    }
    flutter::ByteBufferStreamReader direct(data, size);
    if (!Identical(*first, passing.ReadNextValue(&direct))) std::abort();
  }
  std::unique_ptr<std::vector<uint8_t>> bytes = codec.Encode(*first);
  std::unique_ptr<flutter::EncodableValue> second =
      codec.Decode(bytes->data(), bytes->size());
  if (!second || !Identical(*first, *second)) std::abort();
  // A value that decoded from its own encoding encodes to the same bytes.
  if (*codec.Encode(*second) != *bytes) std::abort();
  return 0;
}
