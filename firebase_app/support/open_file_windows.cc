/*
 * Opens a file by its UTF-8 path, converting path and mode to wide strings for _wfopen and giving
 * null if either comes out empty.
 */
#include "firebase_app/support/open_file.h"

#include <string>

#include "firebase_app/support/text_conversion.h"

namespace firebase {

std::FILE* OpenFileUtf8(const char* path, const char* mode) {
  if (path == nullptr) return nullptr;
  std::wstring wide_path = Utf8ToNative(path);
  std::wstring wide_mode = Utf8ToNative(mode);
  if (wide_path.empty() || wide_mode.empty()) return nullptr;
  return _wfopen(wide_path.c_str(), wide_mode.c_str());
}

}  // namespace firebase
