/*
 * Reads a block of memory through one advancing position, which a refused read leaves unchanged,
 * and pads written data with zeros.
 */
#include "flutter/byte_buffer_streams.h"

#include <cstring>

#include "flutter/codec_diagnostics.h"

namespace flutter {

uint8_t ByteBufferStreamReader::GetByte() {
  if (position_ >= size_) {
    ReportInvalidRead();
    return 0;
  }
  return bytes_[position_++];
}

void ByteBufferStreamReader::GetBytes(uint8_t* buffer, size_t length) {
  // Written so that a huge |length| cannot overflow the check.
  if (position_ > size_ || length > size_ - position_) {
    ReportInvalidRead();
    return;
  }
  // memcpy must not get a null pointer even for zero bytes.
  if (length > 0) std::memcpy(buffer, bytes_ + position_, length);
  position_ += length;
}

void ByteBufferStreamReader::SkipToAlignment(size_t alignment) {
  // Alignments are powers of two in practice; a mask avoids a division.
  size_t remainder = (alignment & (alignment - 1)) == 0
                         ? position_ & (alignment - 1)
                         : position_ % alignment;
  // Position 5 with alignment 4 has remainder 1 and moves by 3 to 8.
  if (remainder != 0) position_ += alignment - remainder;
}

const uint8_t* ByteBufferStreamReader::GetBlock(size_t length) {
  // SkipToAlignment can leave the position past the end, where the subtraction alone would wrap
  // around.
  if (position_ > size_ || length > size_ - position_) return nullptr;
  const uint8_t* block = bytes_ + position_;
  position_ += length;
  return block;
}

void ByteBufferStreamWriter::PadToAlignment(size_t alignment) {
  size_t remainder = buffer_->size() % alignment;
  if (remainder == 0) return;
  // Size 6 with alignment 4 gives remainder 2, so two zeros follow.
  for (size_t i = remainder; i < alignment; ++i) PutByte(0);
}

}  // namespace flutter
