#include "firebase_app/support/json_string.h"

#include "flatbuffers/util.h"

namespace firebase {

void AppendJsonString(const char* text, std::string* out) {
  *out += '"';
  const char* pos = text;
  while (*pos != '\0') {
    // Runs of plain characters are copied at once; the bytes between them
    // go to the FlatBuffers escaper. A UTF-8 sequence never spans a plain
    // character, so splitting there changes nothing.
    const char* run = pos;
    while (IsPlainJsonByte(*pos)) ++pos;
    out->append(run, pos);
    const char* special = pos;
    while (*pos != '\0' && !IsPlainJsonByte(*pos)) ++pos;
    if (pos == special) continue;
    // Non-UTF-8 bytes are allowed (as \xHH) and UTF-8 is written as \u
    // escapes, so this never fails. It adds quotation marks of its own.
    const size_t start = out->size();
    flatbuffers::EscapeString(special, static_cast<size_t>(pos - special), out,
                              /*allow_non_utf8=*/true,
                              /*natural_utf8=*/false);
    out->pop_back();
    out->erase(start, 1);
  }
  *out += '"';
}

}  // namespace firebase
