#ifndef FIREBASE_APP_SUPPORT_OPEN_FILE_H_
#define FIREBASE_APP_SUPPORT_OPEN_FILE_H_

#include <cstdio>

namespace firebase {

// std::fopen for a UTF-8 path: on Windows the path is converted to UTF-16 and
// opened with the wide API (shared for reading and writing with others).
// `mode` is an fopen mode such as "rb". Returns null on failure, including a
// null or empty path.
std::FILE* OpenFileUtf8(const char* path, const char* mode);

}  // namespace firebase

#endif  // FIREBASE_APP_SUPPORT_OPEN_FILE_H_
