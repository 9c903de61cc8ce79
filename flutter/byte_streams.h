#ifndef FLUTTER_BYTE_STREAMS_H_
#define FLUTTER_BYTE_STREAMS_H_

#include <cstddef>
#include <cstdint>
#include <limits>

namespace flutter {

class StandardCodecSerializer;

// A source of message bytes for the codec. One reader serves one message.
class ByteStreamReader {
 public:
  // Returned by RemainingBytes when the reader cannot tell.
  static constexpr size_t kUnknownRemaining =
      std::numeric_limits<size_t>::max();

  virtual ~ByteStreamReader() = default;

  // Returns the next byte and advances by one.
  virtual uint8_t GetByte() = 0;

  // Copies the next |length| bytes to |buffer| and advances by |length|.
  virtual void GetBytes(uint8_t* buffer, size_t length) = 0;

  // Advances to the next multiple of |alignment|, counted from the first byte
  // of the message, unless the position is on one already.
  virtual void SkipToAlignment(size_t alignment) = 0;

  // How many bytes are left to read, or kUnknownRemaining. The serializer
  // uses it to keep declared counts from allocating more than a message can
  // hold.
  virtual size_t RemainingBytes() const { return kUnknownRemaining; }

  // For block reads of typed arrays: when the next |length| bytes are
  // contiguous in memory, returns them and advances by |length|; otherwise
  // returns null, reports nothing and leaves the position alone. Lets the
  // serializer build an array with one block move.
  virtual const uint8_t* GetBlock(size_t length) { return nullptr; }

 private:
  // The serializer's bookkeeping for the message read through this reader:
  // the nesting level of the value being read (the top-level value is at
  // level 1); whether reading stopped at a value nested too deeply, after
  // which nothing more of the message is read; and how many bytes the values
  // that enclosing lists and maps declared, but that have not begun, will
  // take at least (one each).
  friend class StandardCodecSerializer;
  size_t nesting_level_ = 0;
  bool nesting_exceeded_ = false;
  size_t promised_bytes_ = 0;
};

// A sink of message bytes for the codec.
class ByteStreamWriter {
 public:
  virtual ~ByteStreamWriter() = default;

  // Appends one byte.
  virtual void PutByte(uint8_t byte) = 0;

  // Appends |length| bytes.
  virtual void PutBytes(const uint8_t* bytes, size_t length) = 0;

  // Appends zero bytes, one PutByte each, until the count of bytes written is
  // a multiple of |alignment|.
  virtual void PadToAlignment(size_t alignment) = 0;
};

}  // namespace flutter

#endif  // FLUTTER_BYTE_STREAMS_H_
