/*
 * Turns a WireValue tree into message bytes and back, and renders a tree as text. Put recurses
 * through the tree and appends to one vector, while Reader moves a single position through a
 * borrowed buffer and stops at the first failure. Both count alignment from the start of the
 * message, so a value can't be encoded apart and pasted in at another offset. The numbers of Type
 * are the type bytes themselves, which is why both directions simply cast.
 */
#include "standins/app/wire_value.h"

#include <cstring>
#include <sstream>
#include <utility>

namespace corvane_app {
namespace {

using Type = WireValue::Type;

// The width of one element of a typed array, 0 for other types.
size_t ElementWidth(Type type) {
  // Callers divide by the result, so they must ask only about the four array types.
  switch (type) {
    case Type::kInt32Array:
    case Type::kFloatArray:
      return 4;
    case Type::kInt64Array:
    case Type::kDoubleArray:
      return 8;
    default:
      return 0;
  }
}

void PutLittleEndian(uint64_t value, size_t width, std::vector<uint8_t>* out) {
  // Lowest byte first: 0x0102 at width 2 gives 02 01. A negative 32-bit integer arrives
  // sign-extended, and its low four bytes are its two's complement form, so -1 gives ff ff ff ff.
  for (size_t i = 0; i < width; ++i) {
    out->push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
}

void PutAlignment(size_t alignment, std::vector<uint8_t>* out) {
  while (out->size() % alignment != 0) out->push_back(0);
}

void PutSize(size_t count, std::vector<uint8_t>* out) {
  // First bytes 254 and 255 announce a longer size, so a single byte can hold 253 at most. 253 is
  // written fd, 254 is fe fe 00, and 65536 is ff 00 00 01 00.
  if (count < 254) {
    out->push_back(static_cast<uint8_t>(count));
  } else if (count <= 0xFFFF) {
    out->push_back(254);
    PutLittleEndian(count, 2, out);
  } else {
    out->push_back(255);
    PutLittleEndian(count, 4, out);
  }
}

void Put(const WireValue& value, std::vector<uint8_t>* out) {
  out->push_back(static_cast<uint8_t>(value.type));
  switch (value.type) {
    case Type::kNull:
    case Type::kTrue:
    case Type::kFalse:
      return;
    case Type::kInt32:
      PutLittleEndian(static_cast<uint64_t>(value.integer), 4, out);
      return;
    case Type::kInt64:
      PutLittleEndian(static_cast<uint64_t>(value.integer), 8, out);
      return;
    case Type::kDouble: {
      uint64_t bits;
      std::memcpy(&bits, &value.number, sizeof(bits));
      // The type byte is already out, so a double that is the whole message takes 16 bytes: the
      // type, seven zeros and the eight of the number.
      PutAlignment(8, out);
      PutLittleEndian(bits, 8, out);
      return;
    }
    case Type::kString:
    case Type::kBytes:
      PutSize(value.bytes.size(), out);
      out->insert(out->end(), value.bytes.begin(), value.bytes.end());
      return;
    case Type::kInt32Array:
    case Type::kInt64Array:
    case Type::kDoubleArray:
    case Type::kFloatArray: {
      size_t width = ElementWidth(value.type);
      // Counts elements, not bytes: 16 bytes of kInt64Array are written as 2. The padding must
      // follow the size, since it depends on where the size ends.
      PutSize(value.bytes.size() / width, out);
      PutAlignment(width, out);
      out->insert(out->end(), value.bytes.begin(), value.bytes.end());
      return;
    }
    case Type::kList:
      PutSize(value.items.size(), out);
      for (const WireValue& item : value.items) Put(item, out);
      return;
    case Type::kMap:
      // Keys and values alternate in items, so six items are three entries.
      PutSize(value.items.size() / 2, out);
      for (const WireValue& item : value.items) Put(item, out);
      return;
    case Type::kOptions:
    case Type::kResponse:
      // No count is written here; the payload follows the type byte directly and brings its own
      // type and size.
      for (const WireValue& item : value.items) Put(item, out);
      return;
  }
}

// Reads one message; every failure names its offset.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool ReadValue(int depth, WireValue* value) {
    size_t start = position_;
    uint8_t type_byte = 0;
    if (!ReadByte(&type_byte)) return false;
    switch (type_byte) {
      case 0:
      case 1:
      case 2:
        value->type = static_cast<Type>(type_byte);
        return true;
      case 3:
      case 4: {
        size_t width = type_byte == 3 ? 4 : 8;
        uint64_t bits = 0;
        if (!ReadNumber(width, &bits)) return false;
        value->type = static_cast<Type>(type_byte);
        // Narrowing to int32_t first restores the sign: ff ff ff ff becomes -1, not 4294967295.
        value->integer = width == 4 ? static_cast<int32_t>(bits)
                                    : static_cast<int64_t>(bits);
        return true;
      }
      case 5:  // A number written as text: read as a string.
      case 7:
      case 8: {
        size_t count;
        if (!ReadSize(&count) || !ReadBlock(count, &value->bytes)) return false;
        value->type = type_byte == 8 ? Type::kBytes : Type::kString;
        return true;
      }
      case 6: {
        uint64_t bits = 0;
        if (!SkipAlignment(8) || !ReadNumber(8, &bits)) return false;
        value->type = Type::kDouble;
        std::memcpy(&value->number, &bits, sizeof(bits));
        return true;
      }
      case 9:
      case 10:
      case 11:
      case 14: {
        value->type = static_cast<Type>(type_byte);
        size_t width = ElementWidth(value->type);
        size_t count;
        if (!ReadSize(&count) || !SkipAlignment(width)) return false;
        // Dividing the remaining bytes avoids a product that could overflow. With 20 bytes left
        // and a width of 8, a count of 3 is refused because only 2 fit.
        if (count > (size_ - position_) / width) return Fail("array too long");
        return ReadBlock(count * width, &value->bytes);
      }
      case 12:
      case 13: {
        // Bounds the recursion, and so the stack a message can use. The outermost value has depth
        // 0; at depth 64 a plain value is still read, but a list is refused even if empty.
        if (depth >= kMaxDecodeDepth) return Fail("nested too deeply");
        size_t count;
        if (!ReadSize(&count)) return false;
        size_t items = type_byte == 13 ? 2 * count : count;
        // Every item takes at least one byte.
        if (items > size_ - position_) return Fail("count beyond the message");
        value->type = static_cast<Type>(type_byte);
        // Builds all the items at once, which is why the count is compared with the remaining
        // bytes first.
        value->items.resize(items);
        for (WireValue& item : value->items) {
          if (!ReadValue(depth + 1, &item)) return false;
        }
        return true;
      }
      case 129:
      case 130:
        if (depth >= kMaxDecodeDepth) return Fail("nested too deeply");
        value->type = static_cast<Type>(type_byte);
        // The payload may be of any type here; whether it is a list is left to whoever uses the
        // value.
        value->items.resize(1);
        return ReadValue(depth + 1, &value->items[0]);
      default:
        // ReadByte has moved past the type byte, so step back to make the error name its offset.
        position_ = start;
        return Fail("undefined type byte " + std::to_string(type_byte));
    }
  }

  size_t position() const { return position_; }
  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& what) {
    // Uses the current position, so the readers below check before they advance and the offset
    // points to where the failed read began.
    error_ = what + " at offset " + std::to_string(position_);
    return false;
  }

  bool ReadByte(uint8_t* byte) {
    if (position_ >= size_) return Fail("message ends");
    *byte = data_[position_++];
    return true;
  }

  bool ReadNumber(size_t width, uint64_t* value) {
    // position_ never exceeds size_, so this subtraction can't wrap, whereas adding a large width
    // to position_ could.
    if (size_ - position_ < width) return Fail("message ends");
    *value = 0;
    for (size_t i = 0; i < width; ++i) {
      *value |= static_cast<uint64_t>(data_[position_ + i]) << (8 * i);
    }
    position_ += width;
    return true;
  }

  bool ReadSize(size_t* count) {
    uint8_t first = 0;
    if (!ReadByte(&first)) return false;
    // Stands as it is below 254; otherwise the marker is replaced by the number after it, so fe fe
    // 00 gives 254.
    uint64_t value = first;
    if (first == 254 && !ReadNumber(2, &value)) return false;
    if (first == 255 && !ReadNumber(4, &value)) return false;
    *count = static_cast<size_t>(value);
    return true;
  }

  bool ReadBlock(size_t count, std::string* out) {
    if (size_ - position_ < count) return Fail("message ends");
    out->assign(reinterpret_cast<const char*>(data_ + position_), count);
    position_ += count;
    return true;
  }

  bool SkipAlignment(size_t alignment) {
    // Rounds up to the next multiple: for an alignment of 8, 9 becomes 16 and 8 stays 8.
    size_t aligned = (position_ + alignment - 1) / alignment * alignment;
    if (aligned > size_) return Fail("message ends");
    position_ = aligned;
    return true;
  }

  // Borrowed, so the buffer must outlive the reader.
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  std::string error_;
};

void AppendQuoted(const std::string& text, std::ostringstream* out) {
  static const char kDigits[] = "0123456789abcdef";
  *out << '"';
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would compare as negative and be escaped as control
    // characters; as unsigned they pass through, which keeps UTF-8 text readable.
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      *out << '\\' << c;
    } else if (byte < 0x20 || byte == 0x7F) {
      *out << "\\x" << kDigits[byte >> 4] << kDigits[byte & 15];
    } else {
      *out << c;
    }
  }
  *out << '"';
}

void AppendDescription(const WireValue& value, std::ostringstream* out) {
  switch (value.type) {
    case Type::kNull:
      *out << "null";
      return;
    case Type::kTrue:
      *out << "true";
      return;
    case Type::kFalse:
      *out << "false";
      return;
    case Type::kInt32:
    case Type::kInt64:
      *out << value.integer;
      return;
    case Type::kDouble:
      *out << value.number;
      return;
    case Type::kString:
      AppendQuoted(value.bytes, out);
      return;
    case Type::kBytes:
      *out << "bytes(" << value.bytes.size() << ")";
      return;
    case Type::kInt32Array:
    case Type::kInt64Array:
    case Type::kDoubleArray:
    case Type::kFloatArray:
      *out << "array" << static_cast<int>(value.type) << "("
           << value.bytes.size() / ElementWidth(value.type) << ")";
      return;
    case Type::kList:
    case Type::kOptions:
    case Type::kResponse: {
      if (value.type == Type::kOptions) *out << "options";
      if (value.type == Type::kResponse) *out << "response";
      // Unwraps the payload list of a custom value, giving options["a"] instead of options[["a"]].
      // A plain list keeps its own items, even if the first of them is a list, and a payload of
      // another type is shown as the single item.
      const std::vector<WireValue>& items = value.type == Type::kList ||
                                                    value.items.empty() ||
                                                    !value.items[0].is_list()
                                                ? value.items
                                                : value.items[0].items;
      *out << '[';
      for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) *out << ", ";
        AppendDescription(items[i], out);
      }
      *out << ']';
      return;
    }
    case Type::kMap:
      *out << '{';
      // Stepping in pairs with i + 1 in range keeps an item without a partner from being read past
      // the end.
      for (size_t i = 0; i + 1 < value.items.size(); i += 2) {
        if (i > 0) *out << ", ";
        AppendDescription(value.items[i], out);
        *out << ": ";
        AppendDescription(value.items[i + 1], out);
      }
      *out << '}';
      return;
  }
}

}  // namespace

WireValue WireValue::Bool(bool value) {
  WireValue result;
  result.type = value ? Type::kTrue : Type::kFalse;
  return result;
}

WireValue WireValue::Int32(int32_t value) {
  WireValue result;
  result.type = Type::kInt32;
  result.integer = value;
  return result;
}

WireValue WireValue::Int64(int64_t value) {
  WireValue result;
  result.type = Type::kInt64;
  result.integer = value;
  return result;
}

WireValue WireValue::Double(double value) {
  WireValue result;
  result.type = Type::kDouble;
  result.number = value;
  return result;
}

WireValue WireValue::String(const std::string& text) {
  WireValue result;
  result.type = Type::kString;
  result.bytes = text;
  return result;
}

WireValue WireValue::Bytes(const std::string& bytes) {
  WireValue result;
  result.type = Type::kBytes;
  result.bytes = bytes;
  return result;
}

WireValue WireValue::List(std::vector<WireValue> elements) {
  WireValue result;
  result.type = Type::kList;
  result.items = std::move(elements);
  return result;
}

WireValue WireValue::Map(std::vector<std::pair<WireValue, WireValue>> entries) {
  WireValue result;
  result.type = Type::kMap;
  // Flattens the pairs, so {a: 1, b: 2} is stored as a, 1, b, 2. The entries were passed by value,
  // so moving out of them does not touch the caller's own vector.
  for (auto& entry : entries) {
    result.items.push_back(std::move(entry.first));
    result.items.push_back(std::move(entry.second));
  }
  return result;
}

WireValue WireValue::Custom(Type type, WireValue payload) {
  WireValue result;
  // Meant for kOptions and kResponse, the types that Put writes as a bare payload without a count.
  result.type = type;
  result.items.push_back(std::move(payload));
  return result;
}

bool operator==(const WireValue& a, const WireValue& b) {
  // Values of different width are never equal: Int32(1) differs from Int64(1).
  if (a.type != b.type) return false;
  switch (a.type) {
    case Type::kInt32:
    case Type::kInt64:
      return a.integer == b.integer;
    case Type::kDouble:
      // Bit equality: what went over the wire.
      return std::memcmp(&a.number, &b.number, sizeof(a.number)) == 0;
    default:
      // Items compare recursively through this same operator. Null and the two booleans carry no
      // content, so for them the type has already decided.
      return a.bytes == b.bytes && a.items == b.items;
  }
}

std::vector<uint8_t> EncodeMessage(const WireValue& value) {
  std::vector<uint8_t> out;
  Put(value, &out);
  return out;
}

bool DecodeMessage(const uint8_t* data, size_t size, WireValue* value,
                   std::string* error) {
  *value = WireValue();
  if (data == nullptr) return true;
  Reader reader(data, size);
  // Decoded into a local, so a failure halfway leaves the caller with the null value and not a
  // partial tree.
  WireValue result;
  if (!reader.ReadValue(0, &result)) {
    *error = reader.error();
    return false;
  }
  // The bytes 00 00 hold a complete null and one byte more, so they are refused with "1 bytes
  // after the value at offset 1".
  if (reader.position() != size) {
    *error = std::to_string(size - reader.position()) +
             " bytes after the value at offset " +
             std::to_string(reader.position());
    return false;
  }
  *value = std::move(result);
  return true;
}

std::string Describe(const WireValue& value) {
  std::ostringstream out;
  AppendDescription(value, &out);
  return out.str();
}

}  // namespace corvane_app
