#ifndef FLUTTER_BYTE_BUFFER_STREAMS_H_
#define FLUTTER_BYTE_BUFFER_STREAMS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "flutter/byte_streams.h"

namespace flutter {

// Reads from a caller-owned block of memory. A read that would pass the end
// writes "Invalid read in StandardCodecByteStreamReader" to standard error,
// copies nothing (a byte read gives 0) and leaves the position alone.
class ByteBufferStreamReader : public ByteStreamReader {
 public:
  ByteBufferStreamReader(const uint8_t* bytes, size_t size)
      : bytes_(bytes), size_(size) {}

  ByteBufferStreamReader(const ByteBufferStreamReader&) = delete;
  ByteBufferStreamReader& operator=(const ByteBufferStreamReader&) = delete;

  uint8_t GetByte() override;
  void GetBytes(uint8_t* buffer, size_t length) override;
  // The position may pass the end; later reads then fail.
  void SkipToAlignment(size_t alignment) override;
  size_t RemainingBytes() const override {
    return position_ < size_ ? size_ - position_ : 0;
  }
  const uint8_t* GetBlock(size_t length) override;

  size_t position() const { return position_; }

 private:
  // The serializer reads a buffer reader's bytes directly, with the same
  // checks and diagnostics, instead of a virtual call per byte.
  friend class StandardCodecSerializer;

  const uint8_t* bytes_;
  size_t size_;
  size_t position_ = 0;
};

// Appends to a caller-owned byte vector; the count of bytes written is the
// vector's size.
class ByteBufferStreamWriter : public ByteStreamWriter {
 public:
  explicit ByteBufferStreamWriter(std::vector<uint8_t>* buffer)
      : buffer_(buffer) {}

  ByteBufferStreamWriter(const ByteBufferStreamWriter&) = delete;
  ByteBufferStreamWriter& operator=(const ByteBufferStreamWriter&) = delete;

  void PutByte(uint8_t byte) override { buffer_->push_back(byte); }
  void PutBytes(const uint8_t* bytes, size_t length) override {
    buffer_->insert(buffer_->end(), bytes, bytes + length);
  }
  void PadToAlignment(size_t alignment) override;

 private:
  std::vector<uint8_t>* buffer_;
};

}  // namespace flutter

#endif  // FLUTTER_BYTE_BUFFER_STREAMS_H_
