#ifndef FLUTTER_CODEC_DIAGNOSTICS_H_
#define FLUTTER_CODEC_DIAGNOSTICS_H_

#include <cstddef>
#include <cstdint>

namespace flutter {

// The one place that writes the codec's diagnostic lines to standard error.
// Each call writes one line; none of them stops decoding or encoding.

// A read past the end of the message.
void ReportInvalidRead();

// A type byte that the standard format does not define.
void ReportUnknownType(uint8_t type);

// A value nested more than |limit| levels deep; reading stops there.
void ReportNestingTooDeep(size_t limit);

// A CustomValue given to the standard serializer, written as null.
void ReportUnhandledCustomType();

// A count that no size prefix can hold, written as null.
void ReportValueTooLarge();

}  // namespace flutter

#endif  // FLUTTER_CODEC_DIAGNOSTICS_H_
