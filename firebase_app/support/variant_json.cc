/*
 * Turns Variants into JSON text and parses JSON text back into Variants. On the way out a
 * JsonWriter walks the value recursively: WriteValue chooses by kind, and WriteMap and WriteVector
 * call it again for what they hold, all appending to one string. A failure deep inside travels up
 * as false, and the public functions then drop the partial text. On the way in, the FlatBuffers
 * parser fills a FlexBuffers builder, whose root is converted to a Variant.
 */
#include "firebase_app/support/variant_json.h"

#include <charconv>
#include <cmath>

#include "firebase_app/log.h"
#include "firebase_app/support/json_string.h"
#include "firebase_app/support/variant_flexbuffer.h"
#include "flatbuffers/flexbuffers.h"
#include "flatbuffers/idl.h"

namespace firebase {
namespace {

// Bytes to start the FlexBuffers builder with when parsing JSON text.
constexpr size_t kJsonFlexbufferInitialSize = 256;

// One writer serves one document: its methods only append, so a second value would land behind the
// first.
class JsonWriter {
 public:
  explicit JsonWriter(bool pretty) : pretty_(pretty) {}

  // Each returns false after logging the reason; the text is then unusable.
  bool WriteValue(const Variant& variant, const std::string& indent);
  bool WriteMap(const std::map<Variant, Variant>& map,
                const std::string& indent);
  bool WriteVector(const std::vector<Variant>& list, const std::string& indent);

  std::string& text() { return text_; }

 private:
  void WriteString(const char* text);
  void WriteDouble(double value);
  void WriteInt64(int64_t value);
  // Pretty form only: a line break and `indent`.
  void NewLine(const std::string& indent);

  const bool pretty_;
  std::string text_;
};

bool JsonWriter::WriteValue(const Variant& variant, const std::string& indent) {
  switch (variant.type()) {
    case Variant::kTypeNull:
      text_ += "null";
      return true;
    case Variant::kTypeInt64:
      WriteInt64(variant.int64_value());
      return true;
    case Variant::kTypeDouble:
      WriteDouble(variant.double_value());
      return true;
    case Variant::kTypeBool:
      text_ += variant.bool_value() ? "true" : "false";
      return true;
    case Variant::kTypeStaticString:
    case Variant::kTypeMutableString:
      WriteString(variant.string_value());
      return true;
    case Variant::kTypeVector:
      return WriteVector(variant.vector(), indent);
    case Variant::kTypeMap:
      return WriteMap(variant.map(), indent);
    default:
      LogError("Variants containing blobs are not supported.");
      return false;
  }
}

bool JsonWriter::WriteMap(const std::map<Variant, Variant>& map,
                          const std::string& indent) {
  // Compact output passes the empty indent on unchanged; pretty output adds two blanks per level.
  const std::string inner = pretty_ ? indent + "  " : indent;
  text_ += '{';
  bool first = true;
  for (const auto& entry : map) {
    // Null counts as non-fundamental here, just like containers and blobs.
    if (!entry.first.is_fundamental_type()) {
      LogError(
          "Variants of non-fundamental types may not be used as map keys.");
      return false;
    }
    if (!first) text_ += ',';
    first = false;
    NewLine(inner);
    if (entry.first.is_string()) {
      WriteString(entry.first.string_value());
    } else {
      // A key can look different from the same value: the Double 1.5 is "1.5000000000000000" as a
      // key but 1.5 as a value. The temporary lives until the call ends, so its text pointer stays
      // valid.
      WriteString(entry.first.AsString().string_value());
    }
    text_ += pretty_ ? ": " : ":";
    if (!WriteValue(entry.second, inner)) return false;
  }
  // Runs for an empty map too, so its pretty form is "{", a line break and "}".
  NewLine(indent);
  text_ += '}';
  return true;
}

bool JsonWriter::WriteVector(const std::vector<Variant>& list,
                             const std::string& indent) {
  const std::string inner = pretty_ ? indent + "  " : indent;
  text_ += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    if (i != 0) text_ += ',';
    NewLine(inner);
    if (!WriteValue(list[i], inner)) return false;
  }
  NewLine(indent);
  text_ += ']';
  return true;
}

void JsonWriter::WriteString(const char* text) {
  AppendJsonString(text, &text_);
}

void JsonWriter::WriteDouble(double value) {
  if (!std::isfinite(value)) {
    text_ += "null";
    return;
  }
  // Like "%.17g" in the classic locale, whatever the process locale is.
  char buffer[32];
  // Seventeen significant digits are enough to read back the same double. The longest result has
  // 24 characters, as in -1.7976931348623157e+308, so the buffer cannot run out.
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value,
                              std::chars_format::general, 17);
  text_.append(buffer, result.ptr);
}

void JsonWriter::WriteInt64(int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  text_.append(buffer, result.ptr);
}

void JsonWriter::NewLine(const std::string& indent) {
  if (!pretty_) return;
  text_ += '\n';
  text_ += indent;
}

}  // namespace

std::string VariantToJson(const Variant& variant, bool pretty) {
  JsonWriter writer(pretty);
  if (!writer.WriteValue(variant, "")) return std::string();
  // text() returns a reference, so without the move the whole text would be copied.
  return std::move(writer.text());
}

std::string VariantMapToJson(const std::map<Variant, Variant>& map) {
  JsonWriter writer(false);
  if (!writer.WriteMap(map, "")) return std::string();
  return std::move(writer.text());
}

std::string VariantVectorToJson(const std::vector<Variant>& list) {
  JsonWriter writer(false);
  if (!writer.WriteVector(list, "")) return std::string();
  return std::move(writer.text());
}

Variant JsonToVariant(const char* json) {
  if (json == nullptr) return Variant();
  flatbuffers::Parser parser;
  flexbuffers::Builder builder(kJsonFlexbufferInitialSize,
                               flexbuffers::BUILDER_FLAG_SHARE_KEYS);
  if (!parser.ParseFlexBuffer(json, nullptr, &builder)) return Variant();
  // The buffer belongs to the local builder and is gone after the return, so the Variant must hold
  // its own copies of the texts.
  return FlexbufferToVariant(flexbuffers::GetRoot(builder.GetBuffer()));
}

}  // namespace firebase
