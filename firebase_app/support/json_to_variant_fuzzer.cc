// Feeds arbitrary text to JsonToVariant, writes what it made back as JSON
// (which cannot fail: it holds no blobs and its keys are texts), and checks
// that the Variant survives a FlexBuffers round trip.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "firebase_app/log.h"
#include "firebase_app/support/variant.h"
#include "firebase_app/support/variant_flexbuffer.h"
#include "firebase_app/support/variant_json.h"

namespace {

void DropMessage(firebase::LogLevel level, const char* message, void* data) {}

// NaN equals nothing, not even itself, so such trees cannot be compared.
bool ContainsNaN(const firebase::Variant& variant) {
  switch (variant.type()) {
    case firebase::Variant::kTypeDouble:
      return std::isnan(variant.double_value());
    case firebase::Variant::kTypeVector:
      for (const auto& element : variant.vector()) {
        if (ContainsNaN(element)) return true;
      }
      return false;
    case firebase::Variant::kTypeMap:
      for (const auto& entry : variant.map()) {
        if (ContainsNaN(entry.second)) return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool kQuiet =
      (firebase::LogSetCallback(DropMessage, nullptr), true);
  (void)kQuiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const firebase::Variant variant = firebase::JsonToVariant(text.c_str());
  if (variant.is_null()) return 0;

  if (firebase::VariantToJson(variant).empty()) std::abort();
  if (firebase::VariantToJson(variant, /*pretty=*/true).empty()) std::abort();

  const std::vector<uint8_t> buffer = firebase::VariantToFlexbuffer(variant);
  if (buffer.empty()) std::abort();
  const firebase::Variant restored =
      firebase::FlexbufferToVariant(flexbuffers::GetRoot(buffer));
  if (!ContainsNaN(variant) && !(restored == variant)) std::abort();
  return 0;
}
