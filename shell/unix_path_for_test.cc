/*
 * Looks up Wine's path conversion in kernel32 at run time, so that Windows itself, which lacks the
 * export, yields an empty string.
 */
#include "shell/unix_path_for_test.h"

#include <windows.h>

namespace fs = std::filesystem;

std::string UnixPathForTest(const fs::path& path) {
  // Wine's own export; through void* since its type is not FARPROC's.
  using GetUnixFileName = char*(CDECL*)(const wchar_t*);
  void* address = reinterpret_cast<void*>(::GetProcAddress(
      ::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  auto get_unix_file_name = reinterpret_cast<GetUnixFileName>(address);
  if (get_unix_file_name == nullptr) return std::string();
  char* unix_path = get_unix_file_name(path.wstring().c_str());
  if (unix_path == nullptr) return std::string();
  // Copied before the free below, since the caller owns this process-heap buffer.
  std::string result = unix_path;
  ::HeapFree(::GetProcessHeap(), 0, unix_path);
  return result;
}
