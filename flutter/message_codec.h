#ifndef FLUTTER_MESSAGE_CODEC_H_
#define FLUTTER_MESSAGE_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace flutter {

// Turns whole channel messages into values of type T and back.
template <typename T>
class MessageCodec {
 public:
  virtual ~MessageCodec() = default;

  // Decodes |size| bytes at |data|. Returns null when the bytes cannot be
  // turned into a value; the caller owns the result.
  virtual std::unique_ptr<T> Decode(const uint8_t* data, size_t size) const = 0;

  // Encodes |value| into a new byte vector owned by the caller.
  virtual std::unique_ptr<std::vector<uint8_t>> Encode(const T& value) const = 0;
};

}  // namespace flutter

#endif  // FLUTTER_MESSAGE_CODEC_H_
