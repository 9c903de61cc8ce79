#ifndef STANDINS_APP_WIRE_VALUE_H_
#define STANDINS_APP_WIRE_VALUE_H_

// The application side's own view of the bytes on a channel: the standard
// message codec plus the two host-API classes of the Firebase core (type
// bytes 129 and 130), written here from the format alone and sharing nothing
// with the host's codec, so that whatever the host answers is checked by an
// independent reader.
//
//   WireValue request = WireValue::List({WireValue::String("b"),
//                                        options.ToWire()});
//   std::vector<uint8_t> bytes = EncodeMessage(request);
//   WireValue reply;
//   std::string error;
//   if (!DecodeMessage(data, size, &reply, &error)) { ... }
//
// The decoder is strict, as a reader of a peer that must be right: a
// message that ends early, holds an undefined type byte, nests deeper than
// kMaxDecodeDepth or has bytes after its value is refused with a reason.
// Platform-neutral; used by the application stand-in and by the tests.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace corvane_app {

struct WireValue {
  // The type byte each kind is written with.
  enum class Type : uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kDouble = 6,
    kString = 7,
    kBytes = 8,
    kInt32Array = 9,
    kInt64Array = 10,
    kDoubleArray = 11,
    kList = 12,
    kMap = 13,
    kFloatArray = 14,
    kOptions = 129,   // The Firebase options message.
    kResponse = 130,  // The description of one Firebase app.
  };

  Type type = Type::kNull;
  int64_t integer = 0;  // kInt32, kInt64.
  double number = 0;    // kDouble.
  // kString and kBytes: the bytes. Typed arrays: the elements' raw
  // little-endian bytes (4 or 8 per element).
  std::string bytes;
  // kList: the elements. kMap: key, value, key, value, ... in wire order.
  // kOptions and kResponse: exactly one item, the payload (a list when the
  // message is well-formed).
  std::vector<WireValue> items;

  static WireValue Null() { return WireValue(); }
  static WireValue Bool(bool value);
  static WireValue Int32(int32_t value);
  static WireValue Int64(int64_t value);
  static WireValue Double(double value);
  static WireValue String(const std::string& text);
  static WireValue Bytes(const std::string& bytes);
  static WireValue List(std::vector<WireValue> elements);
  // Entries are written in the order given: give them in ascending key
  // order, as the format wants.
  static WireValue Map(std::vector<std::pair<WireValue, WireValue>> entries);
  static WireValue Custom(Type type, WireValue payload);

  bool is_string() const { return type == Type::kString; }
  bool is_list() const { return type == Type::kList; }
  bool is_map() const { return type == Type::kMap; }
  size_t map_size() const { return items.size() / 2; }
};

bool operator==(const WireValue& a, const WireValue& b);
inline bool operator!=(const WireValue& a, const WireValue& b) {
  return !(a == b);
}

// How deep DecodeMessage follows lists, maps and custom values. Replies of
// the host API nest four levels.
constexpr int kMaxDecodeDepth = 64;

// The message of one value. Alignment is counted from the message's first
// byte.
std::vector<uint8_t> EncodeMessage(const WireValue& value);

// Decodes a whole message. An absent message (null `data`) is the null
// value. Returns false with a reason in `error` (which names the byte
// offset) when the bytes are not exactly one well-formed value.
bool DecodeMessage(const uint8_t* data, size_t size, WireValue* value,
                   std::string* error);

// Readable one-line text of a value: null, true, 3, 2.5, "text",
// bytes(3), [a, b], {k: v}, options[...], response[...].
std::string Describe(const WireValue& value);

}  // namespace corvane_app

#endif  // STANDINS_APP_WIRE_VALUE_H_
