#include "firebase_app/support/open_file.h"

namespace firebase {

// Paths are byte strings here; UTF-8 is used as it is.
std::FILE* OpenFileUtf8(const char* path, const char* mode) {
  if (path == nullptr || path[0] == '\0') return nullptr;
  return std::fopen(path, mode);
}

}  // namespace firebase
