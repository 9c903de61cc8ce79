#ifndef FIREBASE_APP_SUPPORT_TEXT_CONVERSION_H_
#define FIREBASE_APP_SUPPORT_TEXT_CONVERSION_H_

#include <cstddef>
#include <string>

namespace firebase {

// Conversions between UTF-8 and the platform's wide text: UTF-16 on Windows
// (the text of the wide-character API), UTF-32 elsewhere. Invalid input is
// replaced by U+FFFD rather than refused. On failure the result is empty and,
// when `error` is not null, a message is stored in it; `error` is never
// cleared. Neither function logs.
std::wstring Utf8ToNative(const std::string& text,
                          std::string* error = nullptr);
std::string NativeToUtf8(const wchar_t* units, size_t count,
                         std::string* error = nullptr);

inline std::string NativeToUtf8(const std::wstring& text,
                                std::string* error = nullptr) {
  return NativeToUtf8(text.data(), text.size(), error);
}

}  // namespace firebase

#endif  // FIREBASE_APP_SUPPORT_TEXT_CONVERSION_H_
