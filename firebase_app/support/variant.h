#ifndef FIREBASE_APP_SUPPORT_VARIANT_H_
#define FIREBASE_APP_SUPPORT_VARIANT_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace firebase {

// The app core's self-describing value: null, a 64-bit integer, a double, a
// boolean, text, a list of Variants, an ordered map from Variant to Variant,
// or a byte blob. A plain value type: it owns what it holds, except the two
// static kinds, which point at data that must outlive the Variant.
//
//   Variant log(std::map<Variant, Variant>{});
//   log.map()[Variant("version")] = Variant("2");   // static texts
//   log.map()[Variant("agent")] = Variant(std::string(agent));  // owned copy
//
// Text shorter than 16 bytes that a Variant copies or formats is stored
// inline (a small string), which behaves exactly like a mutable string in
// every comparison and conversion.
//
// Using an accessor of the wrong kind is a broken invariant: it logs the
// failed condition at error level, then the message through LogAssert (which
// ends the process with the default log sink). If a sink returns, scalar
// accessors return the value area read as the requested type and the others
// an empty value.
//
// Not safe for concurrent mutation; distinct Variants may be used on distinct
// threads.
class Variant {
 public:
  // The kinds a caller sees: a small string reports kTypeMutableString.
  enum Type : int32_t {
    kTypeNull = 0,
    kTypeInt64,
    kTypeDouble,
    kTypeBool,
    kTypeStaticString,
    kTypeMutableString,
    kTypeVector,
    kTypeMap,
    kTypeStaticBlob,
    kTypeMutableBlob,
  };

  // The storage kinds: the kinds above plus the inline small string.
  enum InternalType : int32_t {
    kInternalTypeNull = kTypeNull,
    kInternalTypeInt64 = kTypeInt64,
    kInternalTypeDouble = kTypeDouble,
    kInternalTypeBool = kTypeBool,
    kInternalTypeStaticString = kTypeStaticString,
    kInternalTypeMutableString = kTypeMutableString,
    kInternalTypeVector = kTypeVector,
    kInternalTypeMap = kTypeMap,
    kInternalTypeStaticBlob = kTypeStaticBlob,
    kInternalTypeMutableBlob = kTypeMutableBlob,
    kInternalTypeSmallString,
    kMaxTypeValue = kInternalTypeSmallString,
  };

  // Inline capacity of a small string, terminating zero included.
  static constexpr size_t kMaxSmallStringSize = 16;

  Variant() : type_(kInternalTypeNull) { value_.int64_value = 0; }
  // Any integer type except bool becomes an Int64.
  template <typename T,
            typename std::enable_if<std::is_integral<T>::value &&
                                        !std::is_same<T, bool>::value,
                                    int>::type = 0>
  Variant(T value) : Variant() {  // NOLINT(runtime/explicit)
    set_int64_value(static_cast<int64_t>(value));
  }
  Variant(double value) : Variant() {  // NOLINT(runtime/explicit)
    set_double_value(value);
  }
  Variant(bool value) : Variant() {  // NOLINT(runtime/explicit)
    set_bool_value(value);
  }
  // A StaticString: `text` is not copied and must outlive the Variant.
  Variant(const char* text) : Variant() {  // NOLINT(runtime/explicit)
    set_string_value(text);
  }
  // An owned copy: a small string below 16 bytes, else a MutableString.
  Variant(const std::string& text) : Variant() {  // NOLINT(runtime/explicit)
    set_mutable_string(text);
  }
  Variant(const std::vector<Variant>& list) : Variant() {  // NOLINT
    set_vector(list);
  }
  Variant(const std::map<Variant, Variant>& map) : Variant() {  // NOLINT
    set_map(map);
  }

  // A StaticBlob pointing at `size` bytes that must outlive the Variant.
  static Variant FromStaticBlob(const void* data, size_t size);
  // A MutableBlob holding a copy of `size` bytes (zeros when `data` is null).
  static Variant FromMutableBlob(const void* data, size_t size);

  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant() { Clear(); }

  // Releases the current value and takes the empty value of `type`: Null, 0,
  // 0.0, false, the static empty text, an empty text, list or map, no bytes,
  // empty inline text. Switching between two MutableStrings, Vectors or Maps
  // keeps the container and empties it.
  void Clear(InternalType type = kInternalTypeNull);

  Type type() const;
  InternalType internal_type() const { return type_; }
  bool is_null() const { return type_ == kInternalTypeNull; }
  bool is_string() const;  // StaticString, MutableString or SmallString.
  bool is_blob() const;    // StaticBlob or MutableBlob.
  bool is_fundamental_type() const;  // Int64, Double, Bool or a string kind.

  int64_t int64_value() const;
  double double_value() const;
  bool bool_value() const;
  // The NUL-terminated text of any string kind.
  const char* string_value() const;
  const uint8_t* blob_data() const;
  size_t blob_size() const;
  // The writable bytes of a MutableBlob.
  uint8_t* mutable_blob_data();
  const std::vector<Variant>& vector() const;
  std::vector<Variant>& vector();
  const std::map<Variant, Variant>& map() const;
  std::map<Variant, Variant>& map();

  void set_int64_value(int64_t value);
  void set_double_value(double value);
  void set_bool_value(bool value);
  // Becomes a StaticString pointing at `text` (null counts as "").
  void set_string_value(const char* text);
  // Stores a copy of `text`: inline when `allow_small` and it is shorter than
  // 16 bytes (copied up to its first zero byte), else as a MutableString of
  // all its bytes, reusing this Variant's text object if it has one.
  void set_mutable_string(const std::string& text, bool allow_small = true);
  void set_vector(const std::vector<Variant>& list);
  void set_map(const std::map<Variant, Variant>& map);
  // For a Variant that already is a blob: a StaticBlob now points at `data`;
  // a MutableBlob replaces its bytes with a copy of `data` (it always owns
  // its buffer). Other kinds are a blob error.
  void set_blob_pointer(const void* data, size_t size);
  // Becomes a MutableBlob holding a copy of `size` bytes (zeros when `data`
  // is null).
  void set_mutable_blob(const void* data, size_t size);

  // Equality: string kinds compare their texts and blob kinds their bytes
  // across kinds; other different kinds are unequal; NaN equals nothing.
  bool operator==(const Variant& other) const;
  bool operator!=(const Variant& other) const { return !(*this == other); }
  // Order for map keys: Null < Int64 < Double < Bool < strings < Vector <
  // Map < blobs whatever the values, then by value within a kind.
  bool operator<(const Variant& other) const;

  // New Variants converted from this one. Numbers are formatted "%lld" and
  // "%.16f" (cut to 63 characters); text is parsed like strtol (saturating
  // at the 32-bit range) and strtod; a text is false only when "" or "false".
  Variant AsString() const;
  Variant AsInt64() const;
  Variant AsDouble() const;
  Variant AsBool() const;

  // "Null", "Int64", ..., "SmallString"; out-of-range values are an
  // assertion and give null.
  static const char* TypeName(InternalType type);

 private:
  struct Blob {
    const uint8_t* data;
    size_t size;
  };
  union Value {
    int64_t int64_value;
    double double_value;
    bool bool_value;
    const char* static_string_value;
    std::string* mutable_string_value;
    std::vector<Variant>* vector_value;
    std::map<Variant, Variant>* map_value;
    Blob blob_value;
    char small_string[kMaxSmallStringSize];
  };
  static_assert(sizeof(Value) == 16, "a Variant's value area is 16 bytes");

  // Report a wrong kind (see the class comment); true when the kind is right.
  bool CheckType(Type type) const;
  bool CheckString() const;
  bool CheckBlob() const;
  void CopyFrom(const Variant& other);
  void SetSmallString(const char* text, size_t length);
  int CompareRank(const Variant& other) const;
  bool LessSameRank(const Variant& other) const;
  static Variant FormattedString(const char* format, ...);

  InternalType type_;
  Value value_;
};

}  // namespace firebase

#endif  // FIREBASE_APP_SUPPORT_VARIANT_H_
