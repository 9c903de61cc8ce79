#ifndef FLUTTER_STANDARD_CODEC_SERIALIZER_H_
#define FLUTTER_STANDARD_CODEC_SERIALIZER_H_

#include <cstddef>
#include <cstdint>

#include "flutter/byte_streams.h"
#include "flutter/encodable_value.h"

namespace flutter {

// Knows the standard byte format of channel values: one type byte, then a
// payload; numbers little-endian; doubles and typed arrays aligned from the
// first byte of the message. Stateless, so one object may serve any number of
// threads at once.
//
// Extending: a subclass claims type bytes from 15 to 255 for its own classes,
// overrides WriteValue and ReadValueOfType, and passes everything else to the
// base operations. Nested values go through the virtual operations of the
// same object, so the extension also governs values inside lists and maps.
//
// Failures never stop encoding, and stop decoding only where a message nests
// too deeply; each writes one line to standard error:
// - a read past the end of the message: "Invalid read in
//   StandardCodecByteStreamReader"; the read yields zeros. A declared string,
//   array, list or map count that the bytes left cannot hold yields what is
//   there (the whole elements present) with that same line, without
//   allocating the declared size;
// - an undefined type byte: "Unknown type in
//   StandardCodecSerializer::ReadValueOfType: <n>", read as null;
// - a CustomValue: written as null (type 0) with "Unhandled custom type in
//   StandardCodecSerializer::WriteValue. Custom types require codec
//   extensions.";
// - a string, array, list or map of 2^32 or more elements, which no size
//   prefix can hold: written as null (type 0) with "Value too large in
//   StandardCodecSerializer::WriteValue: counts of 2^32 or more cannot be
//   encoded."
// - a value nested more than kMaxNestingDepth levels deep (below): "Value
//   nested too deeply in StandardCodecSerializer: more than <limit> levels;
//   the rest of the message is ignored".
// With the buffer streams the standard serializer throws nothing, apart from
// running out of memory on a message that really holds that much.
//
// Nesting: the top-level value of a message is at level 1; the elements of a
// list, the keys and values of a map, and every value that an extension reads
// with ReadNextValue sit one level below the value that holds them. A value
// below level kMaxNestingDepth is not read: reading stops there with the
// line above, each enclosing list or map keeps the values read before it (a
// map entry whose key was cut short is dropped), nothing after it in the
// message is read, and ReadNextValue returns null from then on. Time and
// memory stay in proportion to the message size, and the stack to the limit.
//
// Decoding through a ByteBufferStreamReader reads its bytes directly, with
// the same checks and diagnostics as through its virtual operations. When
// ReadValueOfType is not overridden, nested values are read without a
// virtual call; with an extension, every nested value still goes through its
// ReadValueOfType.
class StandardCodecSerializer {
 public:
  // Far deeper than any real message, and shallow enough that reading a
  // message at the limit takes a small part of the 1 MB stack of the Windows
  // main thread, which decodes channel messages. Measured in the Windows
  // build, decoding at the limit on a thread with a 1 MB stack
  // (StandardCodecTest.DecodingAtTheLimitTakesLittleOfAOneMegabyteStack): a
  // level takes 248 bytes in lists, 328 in maps, and 808 in lists read
  // through an extension's ReadValueOfType, so at most about 103 KB, a tenth
  // of the stack, at the limit.
  static constexpr size_t kMaxNestingDepth = 128;

  StandardCodecSerializer();
  virtual ~StandardCodecSerializer();

  StandardCodecSerializer(const StandardCodecSerializer&) = delete;
  StandardCodecSerializer& operator=(const StandardCodecSerializer&) = delete;

  // The process-wide standard serializer, created on first use (safe against
  // concurrent first use) and never destroyed.
  static const StandardCodecSerializer& Instance();

  // Writes the type byte and the payload of |value|.
  virtual void WriteValue(const EncodableValue& value,
                          ByteStreamWriter* stream) const;

  // Reads the payload of a value whose type byte |type| has been read.
  virtual EncodableValue ReadValueOfType(uint8_t type,
                                         ByteStreamReader* stream) const;

  // Reads one type byte, then the value, through the virtual ReadValueOfType.
  EncodableValue ReadNextValue(ByteStreamReader* stream) const;

  // Counts below 254 take one byte; up to 65535, the byte 254 and 16 bits;
  // above, the byte 255 and 32 bits. |count| must be below 2^32.
  void WriteSizePrefix(size_t count, ByteStreamWriter* stream) const;
  size_t ReadSizePrefix(ByteStreamReader* stream) const;

 private:
  template <typename Source, bool kExtended>
  class Decoder;
  class BufferSource;
  class StreamSource;
  class DepthScope;
};

}  // namespace flutter

#endif  // FLUTTER_STANDARD_CODEC_SERIALIZER_H_
