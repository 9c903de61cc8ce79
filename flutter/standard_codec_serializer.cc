#include "flutter/standard_codec_serializer.h"

#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace flutter {

namespace {

// Type bytes of the standard format.
enum Type : uint8_t {
  kTypeNull = 0,
  kTypeTrue = 1,
  kTypeFalse = 2,
  kTypeInt32 = 3,
  kTypeInt64 = 4,
  kTypeLargeInt = 5,  // Never written; read as a string.
  kTypeFloat64 = 6,
  kTypeString = 7,
  kTypeUint8List = 8,
  kTypeInt32List = 9,
  kTypeInt64List = 10,
  kTypeFloat64List = 11,
  kTypeList = 12,
  kTypeMap = 13,
  kTypeFloat32List = 14,
};

constexpr uint64_t kMaxCount = 0xFFFFFFFFu;

void ReportInvalidRead() {
  std::cerr << "Invalid read in StandardCodecByteStreamReader" << std::endl;
}

template <typename T>
void PutNumber(T number, ByteStreamWriter* stream) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &number, sizeof(T));
  stream->PutBytes(bytes, sizeof(T));
}

template <typename T>
T GetNumber(ByteStreamReader* stream) {
  T number{};
  // A fixed-size copy from a block compiles to one load; other readers, and
  // a block past the end (with its diagnostic), go through GetBytes.
  if (const uint8_t* block = stream->GetBlock(sizeof(T))) {
    std::memcpy(&number, block, sizeof(T));
  } else {
    stream->GetBytes(reinterpret_cast<uint8_t*>(&number), sizeof(T));
  }
  return number;
}

// The element count of a value with a size prefix, or 0 for the others.
size_t CountOf(const EncodableValue& value) {
  switch (value.index()) {
    case EncodableValue::kString:
      return value.GetIf<std::string>()->size();
    case EncodableValue::kUint8List:
      return value.GetIf<std::vector<uint8_t>>()->size();
    case EncodableValue::kInt32List:
      return value.GetIf<std::vector<int32_t>>()->size();
    case EncodableValue::kInt64List:
      return value.GetIf<std::vector<int64_t>>()->size();
    case EncodableValue::kFloat64List:
      return value.GetIf<std::vector<double>>()->size();
    case EncodableValue::kList:
      return value.GetIf<EncodableValueList>()->size();
    case EncodableValue::kMap:
      return value.GetIf<EncodableValueMap>()->size();
    case EncodableValue::kFloat32List:
      return value.GetIf<std::vector<float>>()->size();
    default:
      return 0;
  }
}

// Bounds a declared count by what the bytes left can hold, so that a short
// message never allocates its declared size. Reports the shortfall once.
// The element size is a constant so that the bound needs no division.
template <size_t kElementSize>
size_t BoundCount(size_t count, ByteStreamReader* stream) {
  size_t remaining = stream->RemainingBytes();
  if (remaining == ByteStreamReader::kUnknownRemaining) return count;
  size_t available = remaining / kElementSize;
  if (count <= available) return count;
  ReportInvalidRead();
  return available;
}

template <typename T>
std::vector<T> ReadArray(size_t count, ByteStreamReader* stream) {
  size_t length = count * sizeof(T);
  if (const uint8_t* block = stream->GetBlock(length)) {
    if (reinterpret_cast<uintptr_t>(block) % alignof(T) == 0) {
      const T* first = reinterpret_cast<const T*>(block);
      return std::vector<T>(first, first + count);
    }
    std::vector<T> array(count);
    if (length > 0) std::memcpy(array.data(), block, length);
    return array;
  }
  std::vector<T> array(count);
  stream->GetBytes(reinterpret_cast<uint8_t*>(array.data()), length);
  return array;
}

// Types 9, 10, 11 and 14: the prefix, then the alignment (also when empty),
// then the elements as one block.
template <typename T>
std::vector<T> ReadTypedArray(const StandardCodecSerializer& serializer,
                              ByteStreamReader* stream) {
  size_t count = serializer.ReadSizePrefix(stream);
  stream->SkipToAlignment(sizeof(T));
  size_t bounded = BoundCount<sizeof(T)>(count, stream);
  // Already reported: nothing more to read.
  if (bounded == 0 && count != 0) return std::vector<T>();
  return ReadArray<T>(bounded, stream);
}

template <typename T>
void WriteTypedArray(const StandardCodecSerializer& serializer,
                     const std::vector<T>& array, ByteStreamWriter* stream) {
  serializer.WriteSizePrefix(array.size(), stream);
  stream->PadToAlignment(sizeof(T));
  if (!array.empty()) {
    stream->PutBytes(reinterpret_cast<const uint8_t*>(array.data()),
                     array.size() * sizeof(T));
  }
}

}  // namespace

StandardCodecSerializer::StandardCodecSerializer() = default;
StandardCodecSerializer::~StandardCodecSerializer() = default;

const StandardCodecSerializer& StandardCodecSerializer::Instance() {
  static const StandardCodecSerializer* instance = new StandardCodecSerializer();
  return *instance;
}

EncodableValue StandardCodecSerializer::ReadNextValue(
    ByteStreamReader* stream) const {
  uint8_t type = stream->GetByte();
  return ReadValueOfType(type, stream);
}

void StandardCodecSerializer::WriteValue(const EncodableValue& value,
                                         ByteStreamWriter* stream) const {
  if (CountOf(value) > kMaxCount) {
    std::cerr << "Value too large in StandardCodecSerializer::WriteValue: "
                 "counts of 2^32 or more cannot be encoded."
              << std::endl;
    stream->PutByte(kTypeNull);
    return;
  }
  switch (value.index()) {
    case EncodableValue::kNull:
      stream->PutByte(kTypeNull);
      break;
    case EncodableValue::kBool:
      stream->PutByte(*value.GetIf<bool>() ? kTypeTrue : kTypeFalse);
      break;
    case EncodableValue::kInt32:
      stream->PutByte(kTypeInt32);
      PutNumber(*value.GetIf<int32_t>(), stream);
      break;
    case EncodableValue::kInt64:
      stream->PutByte(kTypeInt64);
      PutNumber(*value.GetIf<int64_t>(), stream);
      break;
    case EncodableValue::kDouble:
      stream->PutByte(kTypeFloat64);
      stream->PadToAlignment(8);
      PutNumber(*value.GetIf<double>(), stream);
      break;
    case EncodableValue::kString: {
      const std::string& string = *value.GetIf<std::string>();
      stream->PutByte(kTypeString);
      WriteSizePrefix(string.size(), stream);
      if (!string.empty()) {
        stream->PutBytes(reinterpret_cast<const uint8_t*>(string.data()),
                         string.size());
      }
      break;
    }
    case EncodableValue::kUint8List: {
      const auto& bytes = *value.GetIf<std::vector<uint8_t>>();
      stream->PutByte(kTypeUint8List);
      WriteSizePrefix(bytes.size(), stream);
      if (!bytes.empty()) stream->PutBytes(bytes.data(), bytes.size());
      break;
    }
    case EncodableValue::kInt32List:
      stream->PutByte(kTypeInt32List);
      WriteTypedArray(*this, *value.GetIf<std::vector<int32_t>>(), stream);
      break;
    case EncodableValue::kInt64List:
      stream->PutByte(kTypeInt64List);
      WriteTypedArray(*this, *value.GetIf<std::vector<int64_t>>(), stream);
      break;
    case EncodableValue::kFloat64List:
      stream->PutByte(kTypeFloat64List);
      WriteTypedArray(*this, *value.GetIf<std::vector<double>>(), stream);
      break;
    case EncodableValue::kFloat32List:
      stream->PutByte(kTypeFloat32List);
      WriteTypedArray(*this, *value.GetIf<std::vector<float>>(), stream);
      break;
    case EncodableValue::kList: {
      const auto& list = *value.GetIf<EncodableValueList>();
      stream->PutByte(kTypeList);
      WriteSizePrefix(list.size(), stream);
      for (const EncodableValue& element : list) WriteValue(element, stream);
      break;
    }
    case EncodableValue::kMap: {
      const auto& map = *value.GetIf<EncodableValueMap>();
      stream->PutByte(kTypeMap);
      WriteSizePrefix(map.size(), stream);
      for (const auto& entry : map) {
        WriteValue(entry.first, stream);
        WriteValue(entry.second, stream);
      }
      break;
    }
    case EncodableValue::kCustom:
      std::cerr << "Unhandled custom type in StandardCodecSerializer::WriteValue. "
                << "Custom types require codec extensions." << std::endl;
      stream->PutByte(kTypeNull);
      break;
  }
}

EncodableValue StandardCodecSerializer::ReadValueOfType(
    uint8_t type, ByteStreamReader* stream) const {
  switch (type) {
    case kTypeNull:
      return EncodableValue();
    case kTypeTrue:
      return EncodableValue(true);
    case kTypeFalse:
      return EncodableValue(false);
    case kTypeInt32:
      return EncodableValue(GetNumber<int32_t>(stream));
    case kTypeInt64:
      return EncodableValue(GetNumber<int64_t>(stream));
    case kTypeFloat64:
      stream->SkipToAlignment(8);
      return EncodableValue(GetNumber<double>(stream));
    case kTypeLargeInt:
    case kTypeString: {
      size_t count = BoundCount<1>(ReadSizePrefix(stream), stream);
      if (const uint8_t* block = stream->GetBlock(count)) {
        return EncodableValue(
            std::string(reinterpret_cast<const char*>(block), count));
      }
      std::string string(count, '\0');
      stream->GetBytes(reinterpret_cast<uint8_t*>(&string[0]), count);
      return EncodableValue(std::move(string));
    }
    case kTypeUint8List: {
      size_t count = BoundCount<1>(ReadSizePrefix(stream), stream);
      return EncodableValue(ReadArray<uint8_t>(count, stream));
    }
    case kTypeInt32List:
      return EncodableValue(ReadTypedArray<int32_t>(*this, stream));
    case kTypeInt64List:
      return EncodableValue(ReadTypedArray<int64_t>(*this, stream));
    case kTypeFloat64List:
      return EncodableValue(ReadTypedArray<double>(*this, stream));
    case kTypeFloat32List:
      return EncodableValue(ReadTypedArray<float>(*this, stream));
    case kTypeList: {
      size_t count = ReadSizePrefix(stream);
      EncodableValueList list;
      // Every element takes at least one byte.
      size_t remaining = stream->RemainingBytes();
      list.reserve(count < remaining ? count : remaining);
      for (size_t i = 0; i < count; ++i) {
        if (stream->RemainingBytes() == 0) {
          ReportInvalidRead();
          break;
        }
        list.push_back(ReadNextValue(stream));
      }
      return EncodableValue(std::move(list));
    }
    case kTypeMap: {
      size_t count = ReadSizePrefix(stream);
      EncodableValueMap map;
      for (size_t i = 0; i < count; ++i) {
        if (stream->RemainingBytes() == 0) {
          ReportInvalidRead();
          break;
        }
        EncodableValue key = ReadNextValue(stream);
        EncodableValue value = ReadNextValue(stream);
        // Entries arrive in key order, so the end is the right hint; an
        // equivalent key already present keeps its first value.
        map.emplace_hint(map.end(), std::move(key), std::move(value));
      }
      return EncodableValue(std::move(map));
    }
    default:
      std::cerr << "Unknown type in StandardCodecSerializer::ReadValueOfType: "
                << static_cast<int>(type) << std::endl;
      return EncodableValue();
  }
}

void StandardCodecSerializer::WriteSizePrefix(size_t count,
                                              ByteStreamWriter* stream) const {
  if (count < 254) {
    stream->PutByte(static_cast<uint8_t>(count));
  } else if (count <= 0xFFFF) {
    stream->PutByte(254);
    PutNumber(static_cast<uint16_t>(count), stream);
  } else {
    stream->PutByte(255);
    PutNumber(static_cast<uint32_t>(count), stream);
  }
}

size_t StandardCodecSerializer::ReadSizePrefix(ByteStreamReader* stream) const {
  uint8_t first = stream->GetByte();
  if (first < 254) return first;
  if (first == 254) return GetNumber<uint16_t>(stream);
  return GetNumber<uint32_t>(stream);
}

}  // namespace flutter
