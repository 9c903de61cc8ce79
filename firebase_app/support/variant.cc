/*
 * Implements a tagged value: type_ names the storage kind, and value_ holds the value itself, an
 * unowned pointer or a pointer this object must free. Clear is the centre: it releases the old
 * storage and prepares the new kind, and setters then fill it in. Setters that copy text, lists,
 * maps or bytes do so before Clear, because their input may live inside the same object. Getters
 * check the kind first and have a defined fallback if LogAssert returns. Comparison treats the
 * string kinds as one group and the blob kinds as another; the As conversions return new Variants.
 */
#include "firebase_app/support/variant.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "firebase_app/log.h"
#include "firebase_app/no_destructor.h"

namespace firebase {
namespace {

// One name per storage kind, in kind order, ended by a null entry.
const char* const kTypeNames[] = {
    "Null",         "Int64",         "Double",      "Bool",
    "StaticString", "MutableString", "Vector",      "Map",
    "StaticBlob",   "MutableBlob",   "SmallString", nullptr,
};

// Counted once, on the first call, by walking to the null entry: 11 names, for kinds 0 to 10.
int NumVariantTypes() {
  static const int count = [] {
    int n = 0;
    while (kTypeNames[n] != nullptr) ++n;
    return n;
  }();
  return count;
}

// Formatted conversions are produced into a buffer of this size, so longer
// results are cut to 63 characters.
constexpr size_t kFormatBufferSize = 64;

// Byte-wise equality that also accepts empty ranges with null pointers.
bool BytesEqual(const uint8_t* a, const uint8_t* b, size_t size) {
  return size == 0 || std::memcmp(a, b, size) == 0;
}

// Returns a new[] buffer that the caller owns and Clear later frees with delete[]. Size 0 gives
// null, which delete[] accepts. Null data with a size gives that many zero bytes, because the
// trailing () zero-fills the buffer.
uint8_t* CopyBytes(const void* data, size_t size) {
  if (size == 0) return nullptr;
  uint8_t* bytes = new uint8_t[size]();
  if (data != nullptr) std::memcpy(bytes, data, size);
  return bytes;
}

// Truncation toward zero that saturates outside the 64-bit range and gives 0
// for NaN, where a plain conversion would be undefined.
int64_t TruncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  // The bound is 2^63, which a double holds exactly while the largest int64_t, 2^63 - 1, does not;
  // hence >= here. -2^63 itself fits, so the lower test is a strict <.
  if (value >= 9223372036854775808.0) {
    return std::numeric_limits<int64_t>::max();
  }
  if (value < -9223372036854775808.0) {
    return std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(value);
}

// strtol in base 10, saturating at the 32-bit range like the platform whose
// long is 32 bits wide.
int64_t ParseInt32Saturated(const char* text) {
  // Parses in 64 bits and then clamps, so "3000000000" gives 2147483647. Parsing stops at the
  // first character that does not fit: "12abc" gives 12 and "abc" gives 0.
  long long value = std::strtoll(text, nullptr, 10);  // NOLINT(runtime/int)
  if (value > std::numeric_limits<int32_t>::max()) {
    return std::numeric_limits<int32_t>::max();
  }
  if (value < std::numeric_limits<int32_t>::min()) {
    return std::numeric_limits<int32_t>::min();
  }
  return value;
}

}  // namespace

// Keeps only the pointer and size, so the bytes must outlive this Variant and its copies. Clear
// has to come first because set_blob_pointer refuses a Variant that is not yet a blob.
Variant Variant::FromStaticBlob(const void* data, size_t size) {
  Variant variant;
  variant.Clear(kInternalTypeStaticBlob);
  variant.set_blob_pointer(data, size);
  return variant;
}

Variant Variant::FromMutableBlob(const void* data, size_t size) {
  Variant variant;
  variant.set_mutable_blob(data, size);
  return variant;
}

// Delegating to the default constructor first gives CopyFrom a valid kind to release.
Variant::Variant(const Variant& other) : Variant() { CopyFrom(other); }

Variant::Variant(Variant&& other) noexcept : Variant() {
  *this = std::move(other);
}

Variant& Variant::operator=(const Variant& other) {
  if (this == &other) return *this;
  // Copy first: `other` may live inside this Variant's list or map.
  Variant copy(other);
  *this = std::move(copy);
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this == &other) return *this;
  // Detach the source before releasing: it may live inside this Variant.
  InternalType type = other.type_;
  // A plain copy of the value area, so an owned pointer briefly has two holders. Resetting `other`
  // to Null right after leaves one owner and prevents a double delete.
  Value value = other.value_;
  other.type_ = kInternalTypeNull;
  other.value_.int64_value = 0;
  // This may destroy `other` itself when it is an element of this Variant's list or map, so
  // nothing below reads it.
  Clear();
  type_ = type;
  value_ = value;
  return *this;
}

void Variant::CopyFrom(const Variant& other) {
  switch (other.type_) {
    case kInternalTypeMutableString:
      // Short text is stored inline in the copy even if the source held it on the heap; type()
      // reports both forms as kTypeMutableString.
      set_mutable_string(other.string_value(), true);
      break;
    case kInternalTypeVector:
      set_vector(*other.value_.vector_value);
      break;
    case kInternalTypeMap:
      set_map(*other.value_.map_value);
      break;
    case kInternalTypeMutableBlob:
      set_mutable_blob(other.value_.blob_value.data,
                       other.value_.blob_value.size);
      break;
    default:
      // The remaining kinds hold no owned data: their value area is the
      // value (or the unowned pointer and size).
      Clear(other.type_);
      value_ = other.value_;
      break;
  }
}

// Leaves the Variant as an empty value of kind `type`. For strings, lists and maps, value_ then
// holds a valid pointer that setters can use without a null check. If the kind stays the same, the
// existing string, list or map is emptied and kept, which saves an allocation.
void Variant::Clear(InternalType type) {
  if (type == type_) {
    switch (type_) {
      case kInternalTypeMutableString:
        value_.mutable_string_value->clear();
        return;
      case kInternalTypeVector:
        value_.vector_value->clear();
        return;
      case kInternalTypeMap:
        value_.map_value->clear();
        return;
      default:
        // The other kinds carry on below even when unchanged: scalars are zeroed, and a
        // MutableBlob gives up its buffer, whose size would rarely suit the next one.
        break;
    }
  }
  switch (type_) {
    case kInternalTypeMutableString:
      delete value_.mutable_string_value;
      break;
    case kInternalTypeVector:
      delete value_.vector_value;
      break;
    case kInternalTypeMap:
      delete value_.map_value;
      break;
    case kInternalTypeMutableBlob:
      delete[] value_.blob_value.data;
      break;
    default:
      break;
  }
  type_ = type;
  // Wipes the old pointer, so the freed storage cannot be reached through value_ again.
  std::memset(&value_, 0, sizeof(value_));
  switch (type) {
    case kInternalTypeNull:
    case kInternalTypeInt64:
    case kInternalTypeDouble:
    case kInternalTypeBool:
    case kInternalTypeStaticBlob:
    case kInternalTypeMutableBlob:
    case kInternalTypeSmallString:
      break;  // All zero bytes: 0, 0.0, false, no bytes, empty inline text.
    case kInternalTypeStaticString:
      value_.static_string_value = "";
      break;
    case kInternalTypeMutableString:
      value_.mutable_string_value = new std::string();
      break;
    case kInternalTypeVector:
      value_.vector_value = new std::vector<Variant>();
      break;
    case kInternalTypeMap:
      value_.map_value = new std::map<Variant, Variant>();
      break;
    default:
      LogAssert("false");
      // An unknown kind becomes Null, which matches the zeroed value and owns nothing to free.
      type_ = kInternalTypeNull;
      break;
  }
}

// SmallString is a storage detail that callers never see; the other kinds share their numbers with
// Type, so a cast is enough.
Variant::Type Variant::type() const {
  return type_ == kInternalTypeSmallString ? kTypeMutableString
                                           : static_cast<Type>(type_);
}

bool Variant::is_string() const {
  return type_ == kInternalTypeStaticString ||
         type_ == kInternalTypeMutableString ||
         type_ == kInternalTypeSmallString;
}

bool Variant::is_blob() const {
  return type_ == kInternalTypeStaticBlob || type_ == kInternalTypeMutableBlob;
}

bool Variant::is_fundamental_type() const {
  return type_ == kInternalTypeInt64 || type_ == kInternalTypeDouble ||
         type_ == kInternalTypeBool || is_string();
}

// Compares the storage kind itself, not the result of type(). Strings and blobs have several
// storage kinds, so their readers use CheckString and CheckBlob instead.
bool Variant::CheckType(Type type) const {
  if (this->type_ == static_cast<InternalType>(type)) return true;
  LogError("this->type_ == static_cast<InternalType>(type)");
  LogAssert("Expected Variant to be of type %s, but it was of type %s.",
            TypeName(static_cast<InternalType>(type)), TypeName(type_));
  return false;
}

bool Variant::CheckString() const {
  if (is_string()) return true;
  LogError("is_string()");
  LogAssert("Expected Variant to be a String, but it was of type %s.",
            TypeName(type_));
  return false;
}

bool Variant::CheckBlob() const {
  if (is_blob()) return true;
  LogError("is_blob()");
  LogAssert("Expected Variant to be a Blob, but it was of type %s.",
            TypeName(type_));
  return false;
}

int64_t Variant::int64_value() const {
  CheckType(kTypeInt64);
  int64_t value;
  // Copies the first eight bytes of the value area whatever kind is stored, so after a failed
  // check that returns, the result is those raw bytes, not a conversion.
  std::memcpy(&value, &value_, sizeof(value));
  return value;
}

double Variant::double_value() const {
  CheckType(kTypeDouble);
  double value;
  std::memcpy(&value, &value_, sizeof(value));
  return value;
}

bool Variant::bool_value() const {
  CheckType(kTypeBool);
  // Tests the first byte as a char, because loading a bool from a byte other than 0 or 1, possible
  // after a failed check, would be undefined.
  return value_.small_string[0] != 0;
}

// The pointer belongs to the Variant or to the static text behind it. For a SmallString it points
// into the object itself, so moving, changing or destroying the Variant ends its use.
const char* Variant::string_value() const {
  if (!CheckString()) return "";
  switch (type_) {
    case kInternalTypeStaticString:
      return value_.static_string_value;
    case kInternalTypeMutableString:
      return value_.mutable_string_value->c_str();
    default:
      return value_.small_string;
  }
}

const uint8_t* Variant::blob_data() const {
  return CheckBlob() ? value_.blob_value.data : nullptr;
}

size_t Variant::blob_size() const {
  return CheckBlob() ? value_.blob_value.size : 0;
}

// Only a MutableBlob may be written through. A StaticBlob fails the check and gives null, since
// its bytes belong to someone else.
uint8_t* Variant::mutable_blob_data() {
  return CheckType(kTypeMutableBlob)
             ? const_cast<uint8_t*>(value_.blob_value.data)
             : nullptr;
}

const std::vector<Variant>& Variant::vector() const {
  static const NoDestructor<std::vector<Variant>> empty;
  return CheckType(kTypeVector) ? *value_.vector_value : *empty;
}

// On a wrong kind the caller gets a shared scratch list, emptied each time, so that writing to it
// neither touches this Variant nor shows up in a later call. The map accessor below works the same
// way.
std::vector<Variant>& Variant::vector() {
  static NoDestructor<std::vector<Variant>> fallback;
  if (CheckType(kTypeVector)) return *value_.vector_value;
  fallback->clear();
  return *fallback;
}

const std::map<Variant, Variant>& Variant::map() const {
  static const NoDestructor<std::map<Variant, Variant>> empty;
  return CheckType(kTypeMap) ? *value_.map_value : *empty;
}

std::map<Variant, Variant>& Variant::map() {
  static NoDestructor<std::map<Variant, Variant>> fallback;
  if (CheckType(kTypeMap)) return *value_.map_value;
  fallback->clear();
  return *fallback;
}

void Variant::set_int64_value(int64_t value) {
  Clear(kInternalTypeInt64);
  value_.int64_value = value;
}

void Variant::set_double_value(double value) {
  Clear(kInternalTypeDouble);
  value_.double_value = value;
}

void Variant::set_bool_value(bool value) {
  Clear(kInternalTypeBool);
  value_.bool_value = value;
}

void Variant::set_string_value(const char* text) {
  Clear(kInternalTypeStaticString);
  // Only the pointer is kept, so the text must stay alive; null becomes "", which spares
  // string_value and the comparisons a null check.
  value_.static_string_value = text != nullptr ? text : "";
}

// `length` must be below kMaxSmallStringSize, so that the zero fill leaves a terminator. The text
// goes through a local array because it may point into this Variant, whose storage Clear frees or
// wipes.
void Variant::SetSmallString(const char* text, size_t length) {
  char inline_text[kMaxSmallStringSize] = {};
  std::memcpy(inline_text, text, length);
  Clear(kInternalTypeSmallString);
  std::memcpy(value_.small_string, inline_text, sizeof(inline_text));
}

void Variant::set_mutable_string(const std::string& text, bool allow_small) {
  if (allow_small && text.size() < kMaxSmallStringSize) {
    // Inline text is held as a C string, without a stored length, so it ends at the first NUL.
    SetSmallString(text.c_str(), std::strlen(text.c_str()));
    return;
  }
  if (type_ == kInternalTypeMutableString) {
    *value_.mutable_string_value = text;
    return;
  }
  // Copied before Clear, which may free the string `text` refers to. The kind is then set by hand,
  // as Clear(kInternalTypeMutableString) would allocate an empty string only to have it replaced.
  std::string* owned = new std::string(text);
  Clear();
  type_ = kInternalTypeMutableString;
  value_.mutable_string_value = owned;
}

void Variant::set_vector(const std::vector<Variant>& list) {
  // Copy first: `list` may live inside this Variant.
  std::vector<Variant> copy(list);
  Clear(kInternalTypeVector);
  // Swapping takes over the copy's storage without copying the elements a second time.
  value_.vector_value->swap(copy);
}

void Variant::set_map(const std::map<Variant, Variant>& map) {
  std::map<Variant, Variant> copy(map);
  Clear(kInternalTypeMap);
  value_.map_value->swap(copy);
}

void Variant::set_blob_pointer(const void* data, size_t size) {
  if (!CheckBlob()) return;
  if (type_ == kInternalTypeMutableBlob) {
    // A MutableBlob's buffer is freed with delete[], so a foreign pointer must not be stored in
    // it; the bytes are copied instead.
    set_mutable_blob(data, size);
    return;
  }
  value_.blob_value.data = static_cast<const uint8_t*>(data);
  value_.blob_value.size = size;
}

void Variant::set_mutable_blob(const void* data, size_t size) {
  // Copy first: `data` may be this Variant's own buffer.
  uint8_t* bytes = CopyBytes(data, size);
  Clear(kInternalTypeMutableBlob);
  value_.blob_value.data = bytes;
  value_.blob_value.size = size;
}

// Kinds must match, except that strings compare by text and blobs by bytes however they are
// stored. Numbers are not converted: Int64 1 and Double 1.0 differ.
bool Variant::operator==(const Variant& other) const {
  if (type_ != other.type_) {
    if (is_string() && other.is_string()) {
      return std::strcmp(string_value(), other.string_value()) == 0;
    }
    if (is_blob() && other.is_blob()) {
      return blob_size() == other.blob_size() &&
             BytesEqual(blob_data(), other.blob_data(), blob_size());
    }
    return false;
  }
  switch (type_) {
    case kInternalTypeNull:
      return true;
    case kInternalTypeInt64:
      return value_.int64_value == other.value_.int64_value;
    case kInternalTypeDouble:
      // IEEE equality: 0.0 equals -0.0 and NaN equals nothing.
      return value_.double_value == other.value_.double_value;
    case kInternalTypeBool:
      return value_.bool_value == other.value_.bool_value;
    case kInternalTypeStaticString:
    case kInternalTypeMutableString:
    case kInternalTypeSmallString:
      return std::strcmp(string_value(), other.string_value()) == 0;
    case kInternalTypeVector:
      return *value_.vector_value == *other.value_.vector_value;
    case kInternalTypeMap:
      return *value_.map_value == *other.value_.map_value;
    case kInternalTypeStaticBlob:
      if (value_.blob_value.size != other.value_.blob_value.size) return false;
      // The same pointer with the same size means the same bytes, so memcmp can be skipped.
      return value_.blob_value.data == other.value_.blob_value.data ||
             BytesEqual(value_.blob_value.data, other.value_.blob_value.data,
                        value_.blob_value.size);
    case kInternalTypeMutableBlob:
      return value_.blob_value.size == other.value_.blob_value.size &&
             BytesEqual(value_.blob_value.data, other.value_.blob_value.data,
                        value_.blob_value.size);
    default:
      return false;
  }
}

// Strings all rank as StaticString and blobs as StaticBlob, so the kind
// decides before the value and string and blob kinds mix freely.
int Variant::CompareRank(const Variant& other) const {
  auto rank = [](const Variant& v) {
    if (v.is_string()) return static_cast<int>(kInternalTypeStaticString);
    if (v.is_blob()) return static_cast<int>(kInternalTypeStaticBlob);
    return static_cast<int>(v.type_);
  };
  // Negative, zero or positive like strcmp. Int64 ranks before Double, so Int64 5 sorts before
  // Double 1.5 whatever the values.
  return rank(*this) - rank(other);
}

// The order std::map uses for Variant keys. It agrees with operator== on text keys, so a static
// "agent" finds an entry stored under an inline "agent".
bool Variant::operator<(const Variant& other) const {
  int rank = CompareRank(other);
  if (rank != 0) return rank < 0;
  return LessSameRank(other);
}

// Needs equal ranks, as operator< ensures. The two kinds may still differ within the string or
// blob group, so strings are read through string_value() rather than straight from value_.
bool Variant::LessSameRank(const Variant& other) const {
  switch (type_) {
    case kInternalTypeInt64:
      return value_.int64_value < other.value_.int64_value;
    case kInternalTypeDouble:
      return value_.double_value < other.value_.double_value;
    case kInternalTypeBool:
      return !value_.bool_value && other.value_.bool_value;
    case kInternalTypeStaticString:
    case kInternalTypeMutableString:
    case kInternalTypeSmallString:
      return std::strcmp(string_value(), other.string_value()) < 0;
    case kInternalTypeVector: {
      const std::vector<Variant>& a = *value_.vector_value;
      const std::vector<Variant>& b = *other.value_.vector_value;
      for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // The first unequal element decides; if there is none, the shorter list is less: [1, 2] <
        // [1, 3] and [1] < [1, 2].
        if (a[i] != b[i]) return a[i] < b[i];
      }
      return a.size() < b.size();
    }
    case kInternalTypeMap: {
      // Both maps are walked in key order, comparing key and then value of each pair; a map that
      // runs out first is less.
      auto a = value_.map_value->begin();
      auto b = other.value_.map_value->begin();
      for (; a != value_.map_value->end() && b != other.value_.map_value->end();
           ++a, ++b) {
        if (a->first != b->first) return a->first < b->first;
        if (a->second != b->second) return a->second < b->second;
      }
      return a == value_.map_value->end() && b != other.value_.map_value->end();
    }
    case kInternalTypeStaticBlob:
    case kInternalTypeMutableBlob: {
      size_t size = value_.blob_value.size;
      size_t other_size = other.value_.blob_value.size;
      // Size decides before content, so the single byte FF sorts before the two bytes 00 00. Equal
      // sizes of 0 skip memcmp, as the pointers may be null.
      if (size != other_size) return size < other_size;
      return size != 0 && std::memcmp(value_.blob_value.data,
                                      other.value_.blob_value.data, size) < 0;
    }
    default:
      return false;  // Null is never less than Null.
  }
}

Variant Variant::FormattedString(const char* format, ...) {
  char buffer[kFormatBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  Variant result;
  result.set_mutable_string(buffer, true);
  return result;
}

Variant Variant::AsString() const {
  switch (type_) {
    case kInternalTypeInt64:
      return FormattedString("%" PRId64, value_.int64_value);
    case kInternalTypeDouble:
      // Always 16 decimals: 1.5 becomes "1.5000000000000000". Large values meet the buffer limit:
      // 1e60 has 61 digits before the point, so only the point and one decimal still fit.
      return FormattedString("%.16f", value_.double_value);
    case kInternalTypeBool:
      return Variant(value_.bool_value ? "true" : "false");
    case kInternalTypeStaticString:
    case kInternalTypeMutableString:
    case kInternalTypeSmallString:
      return *this;
    default:
      // Null, lists, maps and blobs have no text form here and give empty text.
      return Variant("");
  }
}

// Doubles lose their fraction, so 2.9 gives 2 and -2.9 gives -2. Strings are clamped to 32 bits
// although the result is 64 bits wide, and kinds without a number give 0.
Variant Variant::AsInt64() const {
  switch (type_) {
    case kInternalTypeInt64:
      return *this;
    case kInternalTypeDouble:
      return Variant(TruncateToInt64(value_.double_value));
    case kInternalTypeBool:
      return Variant(int64_t{value_.bool_value ? 1 : 0});
    case kInternalTypeStaticString:
    case kInternalTypeMutableString:
    case kInternalTypeSmallString:
      return Variant(ParseInt32Saturated(string_value()));
    default:
      return Variant(int64_t{0});
  }
}

Variant Variant::AsDouble() const {
  switch (type_) {
    case kInternalTypeInt64:
      // Beyond 2^53 not every integer has an exact double: 9007199254740993 becomes
      // 9007199254740992.
      return Variant(static_cast<double>(value_.int64_value));
    case kInternalTypeDouble:
      return *this;
    case kInternalTypeBool:
      return Variant(value_.bool_value ? 1.0 : 0.0);
    case kInternalTypeStaticString:
    case kInternalTypeMutableString:
    case kInternalTypeSmallString:
      // Takes the longest numeric start of the text: "2.5kg" gives 2.5 and "abc" gives 0.
      return Variant(std::strtod(string_value(), nullptr));
    default:
      return Variant(0.0);
  }
}

Variant Variant::AsBool() const {
  switch (type_) {
    case kInternalTypeInt64:
      return Variant(value_.int64_value != 0);
    case kInternalTypeDouble:
      return Variant(value_.double_value != 0.0);
    case kInternalTypeBool:
      return *this;
    case kInternalTypeStaticString:
    case kInternalTypeMutableString:
    case kInternalTypeSmallString: {
      const char* text = string_value();
      // Only empty text and exactly "false" count as false, so "0" and "False" are true.
      return Variant(std::strcmp(text, "") != 0 &&
                     std::strcmp(text, "false") != 0);
    }
    case kInternalTypeVector:
      // Containers and blobs are true when they hold anything, even a single Null or zero byte.
      return Variant(!value_.vector_value->empty());
    case kInternalTypeMap:
      return Variant(!value_.map_value->empty());
    case kInternalTypeStaticBlob:
    case kInternalTypeMutableBlob:
      return Variant(value_.blob_value.size != 0);
    default:
      return Variant(false);
  }
}

// The kind is used directly as an index, so a new kind needs its name at the same position in
// kTypeNames.
const char* Variant::TypeName(InternalType type) {
  int t = type;
  int num_variant_types = NumVariantTypes();
  if (!(t >= 0 && t <= num_variant_types)) {
    LogAssert("t >= 0 && t <= num_variant_types");
    return nullptr;
  }
  return kTypeNames[t];
}

}  // namespace firebase
