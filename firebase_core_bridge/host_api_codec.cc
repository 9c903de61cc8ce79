/*
 * Encodes the two host-API message classes as a type byte followed by the class's ToList as an
 * ordinary list value, and decodes them by reading that list back into FromList. Anything else
 * falls through to the standard serializer. HostApiCodec binds the shared serializer instance to
 * the standard message codec, so channels need no state of their own.
 */
#include "firebase_core_bridge/host_api_codec.h"

#include "firebase_core_bridge/messages.h"

namespace firebase_core_windows {
namespace {

using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::EncodableValueList;

constexpr uint8_t kCoreFirebaseOptionsType = 129;
constexpr uint8_t kCoreInitializeResponseType = 130;

}  // namespace

const PigeonInternalCodecSerializer& PigeonInternalCodecSerializer::Instance() {
  static const firebase::NoDestructor<PigeonInternalCodecSerializer> instance;
  return *instance;
}

void PigeonInternalCodecSerializer::WriteValue(
    const EncodableValue& value, flutter::ByteStreamWriter* stream) const {
  if (const CustomValue* custom = value.GetIf<CustomValue>()) {
    if (const auto* options = custom->GetIf<CoreFirebaseOptions>()) {
      stream->PutByte(kCoreFirebaseOptionsType);
      // The list goes back through this same WriteValue, so the options inside a response get
      // their own 129 byte.
      WriteValue(EncodableValue(options->ToList()), stream);
      return;
    }
    if (const auto* response = custom->GetIf<CoreInitializeResponse>()) {
      stream->PutByte(kCoreInitializeResponseType);
      WriteValue(EncodableValue(response->ToList()), stream);
      return;
    }
  }
  // A CustomValue of another class also lands here, since neither GetIf above matched it.
  flutter::StandardCodecSerializer::WriteValue(value, stream);
}

EncodableValue PigeonInternalCodecSerializer::ReadValueOfType(
    uint8_t type, flutter::ByteStreamReader* stream) const {
  switch (type) {
    case kCoreFirebaseOptionsType: {
      // Reads the whole payload before Get checks its kind, so a map or string payload throws here
      // instead of reaching FromList.
      const EncodableValue list = ReadNextValue(stream);
      return CustomValue(
          CoreFirebaseOptions::FromList(list.Get<EncodableValueList>()));
    }
    case kCoreInitializeResponseType: {
      const EncodableValue list = ReadNextValue(stream);
      return CustomValue(
          CoreInitializeResponse::FromList(list.Get<EncodableValueList>()));
    }
    default:
      return flutter::StandardCodecSerializer::ReadValueOfType(type, stream);
  }
}

const flutter::StandardMessageCodec& HostApiCodec() {
  return flutter::StandardMessageCodec::ForSerializer(
      &PigeonInternalCodecSerializer::Instance());
}

}  // namespace firebase_core_windows
