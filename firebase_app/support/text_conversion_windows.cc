/*
 * Converts through the Windows API in two calls, the first to measure and the second to fill a
 * buffer of that size. Flags of 0 let invalid input be replaced instead of making the call fail.
 * Each failure returns empty text and stores a message if the caller passed a string for it.
 */
#include "firebase_app/support/text_conversion.h"

#include <windows.h>

namespace firebase {

std::wstring Utf8ToNative(const std::string& text, std::string* error) {
  // The API treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return std::wstring();
  int size = static_cast<int>(text.size());
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (length <= 0) {
    if (error) {
      *error = "Utf8ToNative failed with code " +
               std::to_string(static_cast<unsigned long>(GetLastError()));
    }
    return std::wstring();
  }
  // The extra unit stays zero unless the second call writes past `length`, which the check below
  // detects.
  std::wstring result(static_cast<size_t>(length) + 1, L'\0');
  int converted =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &result[0], length);
  if (converted <= 0 || converted > length || result[length] != L'\0') {
    if (error) {
      *error = "Utf8ToNative failed: MultiByteToWideChar returned " +
               std::to_string(converted);
    }
    return std::wstring();
  }
  result.resize(static_cast<size_t>(converted));
  return result;
}

std::string NativeToUtf8(const wchar_t* units, size_t count,
                         std::string* error) {
  // Also keeps a null `units` with count 0 away from the API.
  if (count == 0) return std::string();
  int size = static_cast<int>(count);
  int length = WideCharToMultiByte(CP_UTF8, 0, units, size, nullptr, 0, nullptr,
                                   nullptr);
  if (length <= 0) {
    if (error) {
      *error = "NativeToUtf8 failed with code " +
               std::to_string(static_cast<unsigned long>(GetLastError()));
    }
    return std::string();
  }
  std::string result(static_cast<size_t>(length) + 1, '\0');
  int converted = WideCharToMultiByte(CP_UTF8, 0, units, size, &result[0],
                                      length, nullptr, nullptr);
  if (converted <= 0 || converted > length || result[length] != '\0') {
    if (error) {
      *error = "NativeToUtf8 failed: WideCharToMultiByte returned " +
               std::to_string(converted);
    }
    return std::string();
  }
  // Drops the extra check byte; with an explicit input size, the API adds no terminator of its
  // own.
  result.resize(static_cast<size_t>(converted));
  return result;
}

}  // namespace firebase
