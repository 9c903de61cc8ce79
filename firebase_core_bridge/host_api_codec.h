#ifndef FIREBASE_CORE_BRIDGE_HOST_API_CODEC_H_
#define FIREBASE_CORE_BRIDGE_HOST_API_CODEC_H_

#include <cstdint>

#include "firebase_app/no_destructor.h"
#include "flutter/byte_streams.h"
#include "flutter/encodable_value.h"
#include "flutter/standard_codec_serializer.h"
#include "flutter/standard_message_codec.h"

namespace firebase_core_windows {

// The standard serializer extended by the two host-API message classes, as
// CustomValues:
//   129  CoreFirebaseOptions, then its ToList as one encoded list;
//   130  CoreInitializeResponse, then its ToList (whose options element is a
//        nested 129 value).
// Every other value, including CustomValues of other classes, goes to the
// standard serializer.
//
// Reading a 129 or 130 value whose payload is not a well-formed list of its
// class throws the error of the class's FromList (flutter::BadVariantAccess
// when the payload is not a list).
class PigeonInternalCodecSerializer : public flutter::StandardCodecSerializer {
 public:
  // The process-wide object, created on first use (safe against concurrent
  // first use) and never destroyed.
  static const PigeonInternalCodecSerializer& Instance();

  void WriteValue(const flutter::EncodableValue& value,
                  flutter::ByteStreamWriter* stream) const override;

  flutter::EncodableValue ReadValueOfType(
      uint8_t type, flutter::ByteStreamReader* stream) const override;

 private:
  friend class firebase::NoDestructor<PigeonInternalCodecSerializer>;
  PigeonInternalCodecSerializer() = default;
};

// The codec of every host-API channel: the standard message codec bound to
// PigeonInternalCodecSerializer::Instance(). Lives for the whole process.
const flutter::StandardMessageCodec& HostApiCodec();

}  // namespace firebase_core_windows

#endif  // FIREBASE_CORE_BRIDGE_HOST_API_CODEC_H_
