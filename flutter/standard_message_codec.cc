#include "flutter/standard_message_codec.h"

#include <map>
#include <mutex>

#include "flutter/byte_buffer_streams.h"

namespace flutter {

namespace {

struct CodecTable {
  std::mutex mutex;
  std::map<const StandardCodecSerializer*, const StandardMessageCodec*> codecs;
};

// Created on first use and never destroyed, so codecs outlive every static
// that might still hold a reference at exit.
CodecTable& Table() {
  static CodecTable* table = new CodecTable();
  return *table;
}

}  // namespace

const StandardMessageCodec& StandardMessageCodec::ForSerializer(
    const StandardCodecSerializer* serializer) {
  if (serializer == nullptr) serializer = &StandardCodecSerializer::Instance();
  CodecTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  const StandardMessageCodec*& codec = table.codecs[serializer];
  if (codec == nullptr) codec = new StandardMessageCodec(serializer);
  return *codec;
}

StandardMessageCodec::StandardMessageCodec(
    const StandardCodecSerializer* serializer)
    : serializer_(serializer) {}

StandardMessageCodec::~StandardMessageCodec() = default;

std::unique_ptr<EncodableValue> StandardMessageCodec::Decode(
    const uint8_t* data, size_t size) const {
  if (data == nullptr) return std::make_unique<EncodableValue>();
  ByteBufferStreamReader reader(data, size);
  // Built in place: the returned value initialises the new object directly.
  return std::unique_ptr<EncodableValue>(
      new EncodableValue(serializer_->ReadNextValue(&reader)));
}

std::unique_ptr<std::vector<uint8_t>> StandardMessageCodec::Encode(
    const EncodableValue& value) const {
  auto bytes = std::make_unique<std::vector<uint8_t>>();
  ByteBufferStreamWriter writer(bytes.get());
  serializer_->WriteValue(value, &writer);
  return bytes;
}

}  // namespace flutter
