#include "firebase_app/support/variant_flexbuffer.h"

#include <string>
#include <utility>

#include "firebase_app/log.h"

namespace firebase {
namespace {

// Bytes to start the FlexBuffers builder with when converting a Variant.
constexpr size_t kFlexbufferInitialSize = 512;

// The text of a map key: a string key's own text, else its AsString() form.
// `storage` keeps a converted key alive while the text is used.
const char* KeyText(const Variant& key, Variant* storage) {
  if (key.is_string()) return key.string_value();
  *storage = key.AsString();
  return storage->string_value();
}

// Adds Variants to one builder; each Add returns false after logging the
// reason, and the builder is then abandoned.
class FlexbufferWriter {
 public:
  FlexbufferWriter()
      : builder_(kFlexbufferInitialSize, flexbuffers::BUILDER_FLAG_SHARE_KEYS) {
  }

  bool Add(const Variant& variant);
  bool AddMap(const std::map<Variant, Variant>& map);
  bool AddVector(const std::vector<Variant>& list);

  std::vector<uint8_t> Finish() {
    builder_.Finish();
    return builder_.GetBuffer();
  }

 private:
  flexbuffers::Builder builder_;
};

bool FlexbufferWriter::Add(const Variant& variant) {
  switch (variant.type()) {
    case Variant::kTypeNull:
      builder_.Null();
      return true;
    case Variant::kTypeInt64:
      builder_.Int(variant.int64_value());  // Stored in the narrowest width.
      return true;
    case Variant::kTypeDouble:
      builder_.Double(variant.double_value());  // 32 bits when exact.
      return true;
    case Variant::kTypeBool:
      builder_.Bool(variant.bool_value());
      return true;
    case Variant::kTypeStaticString:
    case Variant::kTypeMutableString:
      builder_.String(variant.string_value());
      return true;
    case Variant::kTypeVector:
      return AddVector(variant.vector());
    case Variant::kTypeMap:
      return AddMap(variant.map());
    default:
      LogError("Variants containing blobs are not supported.");
      return false;
  }
}

bool FlexbufferWriter::AddVector(const std::vector<Variant>& list) {
  size_t start = builder_.StartVector();
  for (const Variant& element : list) {
    if (!Add(element)) return false;
  }
  builder_.EndVector(start, /*typed=*/false, /*fixed=*/false);
  return true;
}

bool FlexbufferWriter::AddMap(const std::map<Variant, Variant>& map) {
  size_t start = builder_.StartMap();
  for (const auto& entry : map) {
    if (!entry.first.is_fundamental_type()) {
      LogError(
          "Variants of non-fundamental types may not be used as map keys.");
      return false;
    }
    Variant converted;
    builder_.Key(KeyText(entry.first, &converted));
    if (!Add(entry.second)) return false;
  }
  builder_.EndMap(start);
  // Distinct keys can share a text (Int64 1 and "1"); a map with a repeated
  // key cannot be searched, so refuse it rather than lose a value.
  if (builder_.HasDuplicateKeys()) {
    LogError(
        "Variant maps whose keys convert to the same text are not "
        "supported.");
    return false;
  }
  return true;
}

// Reads one FlexBuffers value; false after logging an unsupported type.
bool ReadValue(const flexbuffers::Reference& reference, Variant* out) {
  const flexbuffers::Type type = reference.GetType();
  switch (type) {
    case flexbuffers::FBT_NULL:
      *out = Variant();
      return true;
    case flexbuffers::FBT_INT:
    case flexbuffers::FBT_INDIRECT_INT:
      *out = Variant(reference.AsInt64());
      return true;
    case flexbuffers::FBT_UINT:
    case flexbuffers::FBT_INDIRECT_UINT:
      *out = Variant(static_cast<int64_t>(reference.AsUInt64()));
      return true;
    case flexbuffers::FBT_FLOAT:
    case flexbuffers::FBT_INDIRECT_FLOAT:
      *out = Variant(reference.AsDouble());
      return true;
    case flexbuffers::FBT_KEY:
      out->set_mutable_string(reference.AsKey(), /*allow_small=*/false);
      return true;
    case flexbuffers::FBT_STRING:
      out->set_mutable_string(reference.AsString().c_str(),
                              /*allow_small=*/false);
      return true;
    case flexbuffers::FBT_MAP: {
      flexbuffers::Map map = reference.AsMap();
      flexbuffers::TypedVector keys = map.Keys();
      flexbuffers::Vector values = map.Values();
      out->Clear(Variant::kInternalTypeMap);
      for (size_t i = 0; i < keys.size(); ++i) {
        Variant key;
        key.set_mutable_string(keys[i].AsKey(), /*allow_small=*/false);
        Variant value;
        if (!ReadValue(values[i], &value)) return false;
        out->map().emplace(std::move(key), std::move(value));
      }
      return true;
    }
    case flexbuffers::FBT_VECTOR: {
      flexbuffers::Vector vector = reference.AsVector();
      out->Clear(Variant::kInternalTypeVector);
      out->vector().reserve(vector.size());
      for (size_t i = 0; i < vector.size(); ++i) {
        Variant element;
        if (!ReadValue(vector[i], &element)) return false;
        out->vector().push_back(std::move(element));
      }
      return true;
    }
    case flexbuffers::FBT_BLOB:
      LogError("Flexbuffers containing blobs are not supported.");
      return false;
    case flexbuffers::FBT_BOOL:
      *out = Variant(reference.AsBool());
      return true;
    default:
      // Typed vectors (fixed-length or not, bools too) are not read.
      if ((type >= flexbuffers::FBT_VECTOR_INT &&
           type <= flexbuffers::FBT_VECTOR_FLOAT4) ||
          type == flexbuffers::FBT_VECTOR_BOOL) {
        out->Clear(Variant::kInternalTypeVector);
        return true;
      }
      LogError("Unknown or unsupported flexbuffer type: %d",
               static_cast<int>(type));
      return false;
  }
}

}  // namespace

std::vector<uint8_t> VariantToFlexbuffer(const Variant& variant) {
  FlexbufferWriter writer;
  if (!writer.Add(variant)) return {};
  return writer.Finish();
}

std::vector<uint8_t> VariantMapToFlexbuffer(
    const std::map<Variant, Variant>& map) {
  FlexbufferWriter writer;
  if (!writer.AddMap(map)) return {};
  return writer.Finish();
}

std::vector<uint8_t> VariantVectorToFlexbuffer(
    const std::vector<Variant>& list) {
  FlexbufferWriter writer;
  if (!writer.AddVector(list)) return {};
  return writer.Finish();
}

Variant FlexbufferToVariant(const flexbuffers::Reference& reference) {
  Variant result;
  if (!ReadValue(reference, &result)) return Variant();
  return result;
}

}  // namespace firebase
