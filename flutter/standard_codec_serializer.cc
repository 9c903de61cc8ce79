#include "flutter/standard_codec_serializer.h"

#include <cstring>
#include <new>
#include <string>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "flutter/byte_buffer_streams.h"
#include "flutter/codec_diagnostics.h"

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

template <typename T>
void PutNumber(T number, ByteStreamWriter* stream) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &number, sizeof(T));
  stream->PutBytes(bytes, sizeof(T));
}

template <typename T>
T GetNumber(ByteStreamReader* stream) {
  T number{};
  stream->GetBytes(reinterpret_cast<uint8_t*>(&number), sizeof(T));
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

// Sinks: where the decoder builds a value. Emplace<T>(args...) makes the
// value a T built from |args| in its final place and returns the payload, so
// that lists, maps and strings are filled where they stay. Text(bytes, size,
// stays) makes it a string of those bytes; |stays| tells that the bytes
// outlive the decoding, so that building the string may wait. Put moves in a
// value built elsewhere (by an extension). kLeavesInline: see Decoder::Read.

// Appends to a list.
class ListSink {
 public:
  static constexpr bool kLeavesInline = true;

  explicit ListSink(EncodableValueList& list) : list_(list) {}

  template <typename T, typename... Args>
  T& Emplace(Args&&... args) {
    return *list_
                .emplace_back(std::in_place_type<T>,
                              std::forward<Args>(args)...)
                .template GetIf<T>();
  }
  [[gnu::always_inline]] void Text(const char* bytes, size_t size, bool stays) {
    list_.emplace_back(std::in_place_type<std::string>, bytes, size);
  }
  void Put(EncodableValue&& value) { list_.push_back(std::move(value)); }

 private:
  EncodableValueList& list_;
};

// Builds a value that is still null: the value read by one ReadValueOfType.
class SlotSink {
 public:
  explicit SlotSink(EncodableValue& slot) : slot_(slot) {}

  // Null owns nothing, so the value is built over it without destroying it
  // first, and with no temporary, which variant's emplace makes for
  // payloads whose construction may throw. Should construction throw, the
  // slot is null again.
  template <typename T, typename... Args>
  T& Emplace(Args&&... args) {
    try {
      ::new (&slot_)
          EncodableValue(std::in_place_type<T>, std::forward<Args>(args)...);
    } catch (...) {
      ::new (&slot_) EncodableValue();
      throw;
    }
    return *slot_.template GetIf<T>();
  }
  void Text(const char* bytes, size_t size, bool stays) {
    Emplace<std::string>(bytes, size);
  }
  void Put(EncodableValue&& value) { slot_ = std::move(value); }

 private:
  EncodableValue& slot_;
};

// A map key. A string key whose bytes stay is only noted, and built in its
// entry; other keys are built here and moved into the entry.
class KeySink {
 public:
  static constexpr bool kLeavesInline = false;

  // Out of line, as EntrySink::Emplace.
  template <typename T, typename... Args>
  [[gnu::noinline]] T& Emplace(Args&&... args) {
    text_ = nullptr;
    return key_.template emplace<T>(std::forward<Args>(args)...);
  }
  void Text(const char* bytes, size_t size, bool stays) {
    if (!stays) {
      Emplace<std::string>(bytes, size);
      return;
    }
    text_ = bytes;
    size_ = size;
  }
  void Put(EncodableValue&& value) {
    text_ = nullptr;
    key_ = std::move(value);
  }

  // Inserts an entry of this key and a value built from |args|, with the end
  // as the hint: one comparison when the keys arrive in ascending order, as
  // they do in every message this codec writes, and the map's own search
  // when they do not. Returns the entry's value, or null when the map holds
  // an equivalent key already, whose entry stays as it is.
  template <typename... Args>
  EncodableValue* Insert(EncodableValueMap& map, Args&&... args) {
    size_t size = map.size();
    auto entry = text_ != nullptr
                     ? map.emplace_hint(
                           map.end(), std::piecewise_construct,
                           std::forward_as_tuple(
                               std::in_place_type<std::string>, text_, size_),
                           std::forward_as_tuple(std::forward<Args>(args)...))
                     : map.emplace_hint(
                           map.end(), std::piecewise_construct,
                           std::forward_as_tuple(std::move(key_)),
                           std::forward_as_tuple(std::forward<Args>(args)...));
    return map.size() != size ? &entry->second : nullptr;
  }

 private:
  EncodableValue key_;
  const char* text_ = nullptr;
  size_t size_ = 0;
};

// The values of a map's entries, each after its key has been read. When the
// map holds an equivalent key already, the first entry stays: the new value
// is built aside and dropped.
class EntrySink {
 public:
  static constexpr bool kLeavesInline = false;

  EntrySink(EncodableValueMap& map, KeySink& key) : map_(map), key_(key) {}

  // |args| are numbers, sizes and pointers: using them twice is safe. Kept
  // out of line so that the frame of a map's reading, which nests, stays
  // small.
  template <typename T, typename... Args>
  [[gnu::noinline]] T& Emplace(Args&&... args) {
    if (EncodableValue* value =
            key_.Insert(map_, std::in_place_type<T>, args...)) {
      return *value->template GetIf<T>();
    }
    return dropped_.template emplace<T>(std::forward<Args>(args)...);
  }
  void Text(const char* bytes, size_t size, bool stays) {
    Emplace<std::string>(bytes, size);
  }
  [[gnu::noinline]] void Put(EncodableValue&& value) {
    key_.Insert(map_, std::move(value));
  }

 private:
  EncodableValueMap& map_;
  KeySink& key_;
  EncodableValue dropped_;
};

}  // namespace

// Byte access for the decoder through any reader: its virtual operations.
class StandardCodecSerializer::StreamSource {
 public:
  // A block from GetBlock may be the reader's own scratch memory.
  static constexpr bool kBlocksStay = false;
  static constexpr bool kKnowsRemaining = false;

  explicit StreamSource(ByteStreamReader* stream) : stream_(stream) {}

  size_t Remaining() const { return stream_->RemainingBytes(); }
  bool AtEnd() const { return stream_->RemainingBytes() == 0; }
  uint8_t Byte() { return stream_->GetByte(); }
  uint8_t NextByte() { return stream_->GetByte(); }
  const uint8_t* Block(size_t length) { return stream_->GetBlock(length); }
  void Bytes(uint8_t* buffer, size_t length) {
    stream_->GetBytes(buffer, length);
  }
  void SkipToAlignment(size_t alignment) {
    stream_->SkipToAlignment(alignment);
  }
  // Before and after other code reads through the reader.
  ByteStreamReader* Sync() { return stream_; }
  void Reload() {}

 private:
  ByteStreamReader* stream_;
};

// Byte access for the decoder straight to a ByteBufferStreamReader's memory,
// with the reader's own checks and diagnostics but no call per byte (the
// small operations are forced inline for that). It
// works on a copy of the position: Sync hands it back to the reader before
// other code reads through it, Reload takes it back afterwards.
class StandardCodecSerializer::BufferSource {
 public:
  // Blocks are the caller's message bytes.
  static constexpr bool kBlocksStay = true;
  static constexpr bool kKnowsRemaining = true;

  explicit BufferSource(ByteBufferStreamReader* reader)
      : reader_(reader),
        bytes_(reader->bytes_),
        size_(reader->size_),
        position_(reader->position_) {}

  [[gnu::always_inline]] size_t Remaining() const {
    return position_ < size_ ? size_ - position_ : 0;
  }
  [[gnu::always_inline]] bool AtEnd() const { return position_ >= size_; }
  [[gnu::always_inline]] uint8_t Byte() {
    if (position_ >= size_) {
      ReportInvalidRead();
      return 0;
    }
    return bytes_[position_++];
  }
  // When not AtEnd.
  [[gnu::always_inline]] uint8_t NextByte() { return bytes_[position_++]; }
  [[gnu::always_inline]] const uint8_t* Block(size_t length) {
    // Written so that a huge |length| cannot overflow the check.
    if (position_ > size_ || length > size_ - position_) return nullptr;
    const uint8_t* block = bytes_ + position_;
    position_ += length;
    return block;
  }
  void Bytes(uint8_t* buffer, size_t length) {
    const uint8_t* block = Block(length);
    if (block == nullptr) {
      ReportInvalidRead();
    } else if (length > 0) {
      std::memcpy(buffer, block, length);
    }
  }
  [[gnu::always_inline]] void SkipToAlignment(size_t alignment) {
    // The decoder aligns to 4 and 8 only.
    size_t remainder = position_ & (alignment - 1);
    if (remainder != 0) position_ += alignment - remainder;
  }
  ByteStreamReader* Sync() {
    reader_->position_ = position_;
    return reader_;
  }
  void Reload() { position_ = reader_->position_; }

 private:
  ByteBufferStreamReader* reader_;
  const uint8_t* bytes_;
  size_t size_;
  size_t position_;
};

// Sets the nesting level of the value being read through |stream| for the
// scope's life.
class StandardCodecSerializer::DepthScope {
 public:
  DepthScope(ByteStreamReader* stream, size_t level)
      : stream_(stream), saved_(stream->nesting_level_) {
    stream->nesting_level_ = level;
  }
  ~DepthScope() { stream_->nesting_level_ = saved_; }

  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;

 private:
  ByteStreamReader* stream_;
  size_t saved_;
};

// Reads values in the standard format from one Source. Nested values are
// read by the decoder itself when the serializer is the standard one, and
// through the serializer's virtual ReadValueOfType when it is an extension
// (kExtended), so that the extension sees each of them. The reading operations
// return false once reading has stopped at a value nested too deeply. The
// functions that each level of nesting passes through are kept out of line
// and their frames small, so that a level takes little stack (see
// kMaxNestingDepth).
template <typename Source, bool kExtended>
class StandardCodecSerializer::Decoder {
 public:
  Decoder(const StandardCodecSerializer& serializer, ByteStreamReader* stream,
          Source source)
      : serializer_(serializer), stream_(stream), source_(source) {}

  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Reads the payload of a value of |type| at nesting |level| into |sink|.
  template <typename Sink>
  bool Read(uint8_t type, size_t level, Sink& sink) {
    // Values that hold no others are read in place where that is fast (list
    // elements), and out of line where the code to insert them is large
    // (map keys and values) or where each element passes through an
    // extension anyway, so that the frames of the reading that nests stay
    // small.
    if (Sink::kLeavesInline && !kExtended) return ReadAny(type, level, sink);
    if (type == kTypeList || type == kTypeMap) {
      return ReadAny(type, level, sink);
    }
    ReadLeafOutOfLine(type, sink);
    return true;
  }

  // Reads the value of |type| at |level| from |stream|; the reader's
  // position follows.
  [[gnu::always_inline]] static EncodableValue ReadValue(
      const StandardCodecSerializer& serializer, ByteStreamReader* stream,
      Source source, uint8_t type, size_t level) {
    Decoder decoder(serializer, stream, source);
    EncodableValue value;
    SlotSink sink(value);
    decoder.ReadAny(type, level, sink);
    decoder.source_.Sync();
    return value;
  }

  // As ReadValue, out of line: for the readings other than the common one,
  // so that only the decoder in use takes room on the stack.
  [[gnu::noinline]] static EncodableValue ReadValueOutOfLine(
      const StandardCodecSerializer& serializer, ByteStreamReader* stream,
      Source source, uint8_t type, size_t level) {
    return ReadValue(serializer, stream, source, type, level);
  }

 private:
  template <typename Sink>
  [[gnu::always_inline]] bool ReadAny(uint8_t type, size_t level, Sink& sink) {
    switch (type) {
      case kTypeNull:
        sink.template Emplace<std::monostate>();
        return true;
      case kTypeTrue:
        sink.template Emplace<bool>(true);
        return true;
      case kTypeFalse:
        sink.template Emplace<bool>(false);
        return true;
      case kTypeInt32:
        sink.template Emplace<int32_t>(Number<int32_t>());
        return true;
      case kTypeInt64:
        sink.template Emplace<int64_t>(Number<int64_t>());
        return true;
      case kTypeFloat64:
        source_.SkipToAlignment(8);
        sink.template Emplace<double>(Number<double>());
        return true;
      case kTypeLargeInt:
      case kTypeString:
        ReadString(sink);
        return true;
      case kTypeUint8List:
        ReadArray<uint8_t>(BoundCount<1>(ReadSize()), sink);
        return true;
      case kTypeInt32List:
        ReadTypedArray<int32_t>(sink);
        return true;
      case kTypeInt64List:
        ReadTypedArray<int64_t>(sink);
        return true;
      case kTypeFloat64List:
        ReadTypedArray<double>(sink);
        return true;
      case kTypeFloat32List:
        ReadTypedArray<float>(sink);
        return true;
      case kTypeList: {
        size_t count = ReadSize();
        return ReadElements(sink.template Emplace<EncodableValueList>(), count,
                            level);
      }
      case kTypeMap: {
        size_t count = ReadSize();
        return ReadEntries(sink.template Emplace<EncodableValueMap>(), count,
                           level);
      }
      default:
        ReportUnknownType(type);
        sink.template Emplace<std::monostate>();
        return true;
    }
  }

  // A value that holds no others.
  template <typename Sink>
  [[gnu::noinline]] void ReadLeafOutOfLine(uint8_t type, Sink& sink) {
    ReadAny(type, 0, sink);
  }

  template <typename T>
  [[gnu::always_inline]] T Number() {
    T number{};
    // A fixed-size copy from a block compiles to one load; other readers,
    // and a block past the end (with its diagnostic), go through Bytes.
    if (const uint8_t* block = source_.Block(sizeof(T))) {
      std::memcpy(&number, block, sizeof(T));
    } else {
      source_.Bytes(reinterpret_cast<uint8_t*>(&number), sizeof(T));
    }
    return number;
  }

  [[gnu::always_inline]] size_t ReadSize() {
    uint8_t first = source_.Byte();
    if (first < 254) return first;
    if (first == 254) return Number<uint16_t>();
    return Number<uint32_t>();
  }

  // Bounds a declared count by what the bytes left can hold, so that a short
  // message never allocates its declared size. Reports the shortfall once.
  // The element size is a constant so that the bound needs no division.
  template <size_t kElementSize>
  size_t BoundCount(size_t count) {
    size_t remaining = source_.Remaining();
    if (!Source::kKnowsRemaining &&
        remaining == ByteStreamReader::kUnknownRemaining) {
      return count;
    }
    size_t available = remaining / kElementSize;
    if (count <= available) return count;
    ReportInvalidRead();
    return available;
  }

  template <typename Sink>
  void ReadString(Sink& sink) {
    size_t count = BoundCount<1>(ReadSize());
    if (const uint8_t* block = source_.Block(count)) {
      sink.Text(reinterpret_cast<const char*>(block), count,
                Source::kBlocksStay);
      return;
    }
    std::string& string = sink.template Emplace<std::string>(count, '\0');
    source_.Bytes(reinterpret_cast<uint8_t*>(&string[0]), count);
  }

  // The elements as one block, straight from the message bytes when they
  // are contiguous, instead of zero-filling the array and copying over it.
  template <typename T, typename Sink>
  void ReadArray(size_t count, Sink& sink) {
    size_t length = count * sizeof(T);
    if (const uint8_t* block = source_.Block(length)) {
      if (reinterpret_cast<uintptr_t>(block) % alignof(T) == 0) {
        const T* first = reinterpret_cast<const T*>(block);
        sink.template Emplace<std::vector<T>>(first, first + count);
        return;
      }
      std::vector<T>& array = sink.template Emplace<std::vector<T>>(count);
      if (length > 0) std::memcpy(array.data(), block, length);
      return;
    }
    std::vector<T>& array = sink.template Emplace<std::vector<T>>(count);
    source_.Bytes(reinterpret_cast<uint8_t*>(array.data()), length);
  }

  // Types 9, 10, 11 and 14: the prefix, then the alignment (also when
  // empty), then the elements as one block.
  template <typename T, typename Sink>
  void ReadTypedArray(Sink& sink) {
    size_t count = ReadSize();
    source_.SkipToAlignment(sizeof(T));
    size_t bounded = BoundCount<sizeof(T)>(count);
    if (bounded == 0 && count != 0) {
      // Already reported: nothing more to read.
      sink.template Emplace<std::vector<T>>();
      return;
    }
    ReadArray<T>(bounded, sink);
  }

  // The elements of a list at |level|. A message that ends early ends the
  // list with a diagnostic; reading goes on after it.
  [[gnu::noinline]] bool ReadElements(EncodableValueList& list, size_t count,
                                      size_t level) {
    // Every element takes at least one byte, and so does every value that
    // the enclosing lists and maps still expect after this one. Reserving no
    // more than that keeps a declared count from reserving more than the
    // message can hold, however deeply lists that claim all of it nest.
    size_t& promised = stream_->promised_bytes_;
    size_t remaining = source_.Remaining();
    size_t room = remaining > promised ? remaining - promised : 0;
    list.reserve(count < room ? count : room);
    promised += count;
    ListSink sink(list);
    for (size_t i = 0; i < count; ++i) {
      if (source_.AtEnd()) {
        ReportInvalidRead();
        promised -= count - i;
        return true;
      }
      --promised;
      if (!ReadNext<true>(level, sink)) return false;
    }
    return true;
  }

  // The entries of a map at |level|; an entry whose key was cut short is
  // dropped.
  [[gnu::noinline]] bool ReadEntries(EncodableValueMap& map, size_t count,
                                     size_t level) {
    size_t& promised = stream_->promised_bytes_;
    promised += 2 * count;
    KeySink key;
    EntrySink value(map, key);
    for (size_t i = 0; i < count; ++i) {
      if (source_.AtEnd()) {
        ReportInvalidRead();
        promised -= 2 * (count - i);
        return true;
      }
      --promised;
      if (!ReadNext<true>(level, key)) return false;
      --promised;
      if (!ReadNext<false>(level, value)) return false;
    }
    return true;
  }

  // As ReadNextValue, for a value held by one at |level|. kNotAtEnd: the
  // caller has checked that a byte is left.
  template <bool kNotAtEnd, typename Sink>
  bool ReadNext(size_t level, Sink& sink) {
    if (level >= kMaxNestingDepth) {
      if (!stream_->nesting_exceeded_) {
        ReportNestingTooDeep(kMaxNestingDepth);
        stream_->nesting_exceeded_ = true;
      }
      return false;
    }
    uint8_t type = kNotAtEnd ? source_.NextByte() : source_.Byte();
    if (kExtended) return Dispatch(type, level + 1, sink);
    return Read(type, level + 1, sink);
  }

  // Reads a value through the extension's ReadValueOfType.
  template <typename Sink>
  bool Dispatch(uint8_t type, size_t level, Sink& sink) {
    ByteStreamReader* stream = source_.Sync();
    sink.Put(ReadOfTypeAt(type, level, stream));
    source_.Reload();
    return !stream->nesting_exceeded_;
  }

  EncodableValue ReadOfTypeAt(uint8_t type, size_t level,
                              ByteStreamReader* stream) {
    DepthScope scope(stream, level);
    return serializer_.ReadValueOfType(type, stream);
  }

  const StandardCodecSerializer& serializer_;
  ByteStreamReader* stream_;
  Source source_;
};

StandardCodecSerializer::StandardCodecSerializer() = default;
StandardCodecSerializer::~StandardCodecSerializer() = default;

const StandardCodecSerializer& StandardCodecSerializer::Instance() {
  static const StandardCodecSerializer* instance =
      new StandardCodecSerializer();
  return *instance;
}

EncodableValue StandardCodecSerializer::ReadNextValue(
    ByteStreamReader* stream) const {
  if (stream->nesting_exceeded_) return EncodableValue();
  if (stream->nesting_level_ >= kMaxNestingDepth) {
    ReportNestingTooDeep(kMaxNestingDepth);
    stream->nesting_exceeded_ = true;
    return EncodableValue();
  }
  size_t level = stream->nesting_level_ + 1;
  // Nothing overrides ReadValueOfType or reads differently: no virtual call.
  if (typeid(*this) == typeid(StandardCodecSerializer) &&
      typeid(*stream) == typeid(ByteBufferStreamReader)) {
    BufferSource source(static_cast<ByteBufferStreamReader*>(stream));
    uint8_t type = source.Byte();
    return Decoder<BufferSource, false>::ReadValue(*this, stream, source, type,
                                                   level);
  }
  uint8_t type = stream->GetByte();
  DepthScope scope(stream, level);
  return ReadValueOfType(type, stream);
}

void StandardCodecSerializer::WriteValue(const EncodableValue& value,
                                         ByteStreamWriter* stream) const {
  if (CountOf(value) > kMaxCount) {
    ReportValueTooLarge();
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
      ReportUnhandledCustomType();
      stream->PutByte(kTypeNull);
      break;
  }
}

EncodableValue StandardCodecSerializer::ReadValueOfType(
    uint8_t type, ByteStreamReader* stream) const {
  if (stream->nesting_exceeded_) return EncodableValue();
  size_t level = stream->nesting_level_;
  // Only lists and maps hold values that an extension must see.
  bool extended = (type == kTypeList || type == kTypeMap) &&
                  typeid(*this) != typeid(StandardCodecSerializer);
  // Only the exact buffer reader: a subclass may read differently.
  if (typeid(*stream) == typeid(ByteBufferStreamReader)) {
    BufferSource source(static_cast<ByteBufferStreamReader*>(stream));
    // The common case, and the one an extension's own values end in.
    if (!extended) {
      return Decoder<BufferSource, false>::ReadValue(*this, stream, source,
                                                     type, level);
    }
    return Decoder<BufferSource, true>::ReadValueOutOfLine(*this, stream,
                                                           source, type, level);
  }
  StreamSource source(stream);
  if (extended) {
    return Decoder<StreamSource, true>::ReadValueOutOfLine(*this, stream,
                                                           source, type, level);
  }
  return Decoder<StreamSource, false>::ReadValueOutOfLine(*this, stream, source,
                                                          type, level);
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
