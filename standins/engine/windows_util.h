#ifndef STANDINS_ENGINE_WINDOWS_UTIL_H_
#define STANDINS_ENGINE_WINDOWS_UTIL_H_

#include <windows.h>

#include <string>

namespace engine_standin {

// The engine DLL's own module (window classes are registered on it).
inline HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// For diagnostics only: unconvertible text becomes replacement characters.
inline std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                 static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      &result[0], size, nullptr, nullptr);
  return result;
}

}  // namespace engine_standin

#endif  // STANDINS_ENGINE_WINDOWS_UTIL_H_
