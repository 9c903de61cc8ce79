#ifndef FLUTTER_STANDARD_MESSAGE_CODEC_H_
#define FLUTTER_STANDARD_MESSAGE_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "flutter/encodable_value.h"
#include "flutter/message_codec.h"
#include "flutter/standard_codec_serializer.h"

namespace flutter {

// The standard message codec over EncodableValue, bound to one serializer
// that it does not own. One message is the encoding of exactly one value;
// bytes after it are ignored.
class StandardMessageCodec : public MessageCodec<EncodableValue> {
 public:
  // The one codec bound to |serializer| (null: the standard serializer) for
  // the life of the process, created on the first request for it. The
  // returned reference never dangles; |serializer| must live as long.
  static const StandardMessageCodec& ForSerializer(
      const StandardCodecSerializer* serializer = nullptr);

  ~StandardMessageCodec() override;

  StandardMessageCodec(const StandardMessageCodec&) = delete;
  StandardMessageCodec& operator=(const StandardMessageCodec&) = delete;

  // Never returns null: a null |data| is the null value, whatever |size|,
  // and a malformed message yields what could be read (the serializer writes
  // the diagnostics). The standard serializer throws nothing; errors that an
  // extension raises while reading its own classes reach the caller.
  std::unique_ptr<EncodableValue> Decode(const uint8_t* data,
                                         size_t size) const override;

  std::unique_ptr<std::vector<uint8_t>> Encode(
      const EncodableValue& value) const override;

  const StandardCodecSerializer& serializer() const { return *serializer_; }

 private:
  explicit StandardMessageCodec(const StandardCodecSerializer* serializer);

  const StandardCodecSerializer* serializer_;
};

}  // namespace flutter

#endif  // FLUTTER_STANDARD_MESSAGE_CODEC_H_
