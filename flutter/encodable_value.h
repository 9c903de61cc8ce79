#ifndef FLUTTER_ENCODABLE_VALUE_H_
#define FLUTTER_ENCODABLE_VALUE_H_

#include <any>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace flutter {

// Thrown when a value is asked for an alternative it does not hold. The text
// is fixed on every toolchain because it is sent to the Dart side verbatim.
class BadVariantAccess : public std::bad_variant_access {
 public:
  const char* what() const noexcept override { return "bad variant access"; }
};

// Thrown when a CustomValue is asked for a class it does not hold. Fixed text,
// as above.
class BadAnyCast : public std::bad_any_cast {
 public:
  const char* what() const noexcept override { return "Bad any_cast"; }
};

// An application object of any copyable class, carried inside an
// EncodableValue. Only a codec extension that knows the class can encode it.
// As a map key it is ordered by its own address: two distinct CustomValues
// are never equivalent, even when they hold equal objects.
class CustomValue {
 public:
  template <typename T,
            typename = std::enable_if_t<
                !std::is_same_v<std::decay_t<T>, CustomValue> &&
                !std::is_same_v<std::decay_t<T>, std::any>>>
  explicit CustomValue(T&& object) : object_(std::forward<T>(object)) {}

  CustomValue(const CustomValue&) = default;
  CustomValue(CustomValue&&) noexcept = default;
  CustomValue& operator=(const CustomValue&) = default;
  CustomValue& operator=(CustomValue&&) noexcept = default;
  ~CustomValue() = default;

  // The run-time class of the held object.
  const std::type_info& type() const noexcept { return object_.type(); }

  template <typename T>
  bool Holds() const noexcept {
    return object_.type() == typeid(T);
  }

  // The held object; throws BadAnyCast when it is not a T.
  template <typename T>
  const T& Get() const {
    const T* object = std::any_cast<T>(&object_);
    if (object == nullptr) throw BadAnyCast();
    return *object;
  }

  // The held object, or null when it is not a T.
  template <typename T>
  const T* GetIf() const noexcept {
    return std::any_cast<T>(&object_);
  }

 private:
  std::any object_;
};

bool operator<(const CustomValue& a, const CustomValue& b);

class EncodableValue;

using EncodableValueList = std::vector<EncodableValue>;
// Keys are unique and kept in ascending EncodableValue order; iteration, and
// therefore encoding, follows that order.
using EncodableValueMap = std::map<EncodableValue, EncodableValue>;

// The fourteen alternatives, in index order. The order is part of the
// contract: it defines the ordering across alternatives and the type test of
// codec extensions.
using EncodableValueVariant =
    std::variant<std::monostate,              // 0 null
                 bool,                        // 1
                 int32_t,                     // 2
                 int64_t,                     // 3
                 double,                      // 4
                 std::string,                 // 5 bytes, never transcoded
                 std::vector<uint8_t>,        // 6
                 std::vector<int32_t>,        // 7
                 std::vector<int64_t>,        // 8
                 std::vector<double>,         // 9
                 EncodableValueList,          // 10
                 EncodableValueMap,           // 11
                 CustomValue,                 // 12
                 std::vector<float>>;         // 13

// The dynamically typed value carried by every channel message. Value
// semantics: copying copies the whole tree. A default-constructed value is
// null.
class EncodableValue : public EncodableValueVariant {
 public:
  enum Index : size_t {
    kNull = 0,
    kBool = 1,
    kInt32 = 2,
    kInt64 = 3,
    kDouble = 4,
    kString = 5,
    kUint8List = 6,
    kInt32List = 7,
    kInt64List = 8,
    kFloat64List = 9,
    kList = 10,
    kMap = 11,
    kCustom = 12,
    kFloat32List = 13,
  };

  using EncodableValueVariant::EncodableValueVariant;

  EncodableValue() = default;
  // A character-string literal makes a string value, never a boolean.
  EncodableValue(const char* string) : EncodableValueVariant(std::string(string)) {}
  EncodableValue& operator=(const char* string) {
    EncodableValueVariant::operator=(std::string(string));
    return *this;
  }

  bool IsNull() const noexcept { return index() == kNull; }

  template <typename T>
  bool Holds() const noexcept {
    return std::holds_alternative<T>(variant());
  }

  // The payload of alternative T; throws BadVariantAccess when another
  // alternative is active.
  template <typename T>
  const T& Get() const {
    const T* payload = std::get_if<T>(&variant());
    if (payload == nullptr) throw BadVariantAccess();
    return *payload;
  }
  template <typename T>
  T& Get() {
    T* payload = std::get_if<T>(&variant());
    if (payload == nullptr) throw BadVariantAccess();
    return *payload;
  }

  // The payload of alternative T, or null when another alternative is active.
  template <typename T>
  const T* GetIf() const noexcept {
    return std::get_if<T>(&variant());
  }
  template <typename T>
  T* GetIf() noexcept {
    return std::get_if<T>(&variant());
  }

  const EncodableValueVariant& variant() const noexcept { return *this; }
  EncodableValueVariant& variant() noexcept { return *this; }
};

// Strict weak ordering: first by alternative index, then by payload
// (unsigned bytes for strings and byte arrays, signed numbers, lexicographic
// sequences with the shorter prefix first, maps entry by entry, custom values
// by address). It is the key order of EncodableValueMap.
bool operator<(const EncodableValue& a, const EncodableValue& b);

}  // namespace flutter

#endif  // FLUTTER_ENCODABLE_VALUE_H_
