/*
 * Formats the codec's warnings for standard error, flushing each line with std::endl, and then
 * returns, so the caller decides what becomes of the value.
 */
#include "flutter/codec_diagnostics.h"

#include <iostream>

namespace flutter {

void ReportInvalidRead() {
  std::cerr << "Invalid read in StandardCodecByteStreamReader" << std::endl;
}

void ReportUnknownType(uint8_t type) {
  // The cast makes the stream print a number: without it, type 65 would appear as the character A.
  std::cerr << "Unknown type in StandardCodecSerializer::ReadValueOfType: "
            << static_cast<int>(type) << std::endl;
}

void ReportNestingTooDeep(size_t limit) {
  std::cerr << "Value nested too deeply in StandardCodecSerializer: more than "
            << limit << " levels; the rest of the message is ignored"
            << std::endl;
}

void ReportUnhandledCustomType() {
  std::cerr << "Unhandled custom type in StandardCodecSerializer::WriteValue. "
            << "Custom types require codec extensions." << std::endl;
}

void ReportValueTooLarge() {
  std::cerr << "Value too large in StandardCodecSerializer::WriteValue: "
               "counts of 2^32 or more cannot be encoded."
            << std::endl;
}

}  // namespace flutter
