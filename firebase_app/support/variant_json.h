#ifndef FIREBASE_APP_SUPPORT_VARIANT_JSON_H_
#define FIREBASE_APP_SUPPORT_VARIANT_JSON_H_

#include <map>
#include <string>
#include <vector>

#include "firebase_app/support/variant.h"

namespace firebase {

// Writes `variant` as JSON text. Compact form: no blanks or line breaks.
// Pretty form: one entry per line, indented by two blanks per level, a blank
// after each ":". Map entries come in map order (the Variant order); keys
// must be Int64, Double, Bool or text and are written as the JSON string of
// their AsString() form (Int64 5 as "5"). Doubles are written like "%.17g"
// in the classic locale; NaN and infinities, which JSON cannot express, as
// null. Text is escaped with \b \t \n \f \r \" \\, other ASCII controls and
// well-formed UTF-8 as \u escapes (surrogate pairs above U+FFFF), other
// bytes as \xHH. A blob anywhere, or a key of another kind, logs an error
// and gives empty text.
std::string VariantToJson(const Variant& variant, bool pretty = false);
// VariantToJson of a Map or a Vector holding these entries, compact.
std::string VariantMapToJson(const std::map<Variant, Variant>& map);
std::string VariantVectorToJson(const std::vector<Variant>& list);

// Parses NUL-terminated JSON text through FlexBuffers (see
// FlexbufferToVariant for the kinds produced). Null for a null pointer or
// text that does not parse.
Variant JsonToVariant(const char* json);

}  // namespace firebase

#endif  // FIREBASE_APP_SUPPORT_VARIANT_JSON_H_
