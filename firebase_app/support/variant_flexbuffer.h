#ifndef FIREBASE_APP_SUPPORT_VARIANT_FLEXBUFFER_H_
#define FIREBASE_APP_SUPPORT_VARIANT_FLEXBUFFER_H_

#include <cstdint>
#include <map>
#include <vector>

#include "firebase_app/support/variant.h"
#include "flatbuffers/flexbuffers.h"

namespace firebase {

// Builds a finished FlexBuffers buffer holding `variant`: integers in the
// narrowest width, doubles in 32 bits when that is exact, texts up to their
// first zero byte, untyped vectors, and maps keyed by the AsString() text of
// each key. A blob, a key that is not Int64, Double, Bool or text, or two
// keys with the same text log an error and give no bytes.
std::vector<uint8_t> VariantToFlexbuffer(const Variant& variant);
std::vector<uint8_t> VariantMapToFlexbuffer(
    const std::map<Variant, Variant>& map);
std::vector<uint8_t> VariantVectorToFlexbuffer(
    const std::vector<Variant>& list);

// Converts the value at `reference`: integers (signed or not, unsigned ones
// above 2^63 - 1 wrap) to Int64, floats to Double, keys and strings to
// MutableStrings (also when short), maps to Maps with MutableString keys,
// untyped vectors to Vectors, typed vectors to empty Vectors, bools to Bool.
// A blob or an unknown type anywhere logs an error and gives Null. The
// reference must come from a buffer that was built here or checked with
// flexbuffers::VerifyBuffer: the reader trusts its offsets.
Variant FlexbufferToVariant(const flexbuffers::Reference& reference);

}  // namespace firebase

#endif  // FIREBASE_APP_SUPPORT_VARIANT_FLEXBUFFER_H_
