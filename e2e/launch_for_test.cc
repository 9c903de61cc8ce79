/*
 * Finds, imitates and talks to the running copy of an install. The folder's path is hashed into a
 * mutex name, and that name with "-window" added names a 32-byte shared section that one function
 * reads and another creates, so both must keep the same offsets. A test can put the key from that
 * section into hand-over bytes and send them to the published window as WM_COPYDATA. Failures come
 * back as codes or flags, and no state is kept between calls except the named section itself.
 */
#include "e2e/launch_for_test.h"

#include <bcrypt.h>

#include <algorithm>
#include <cstring>

namespace corvane_e2e {

std::wstring InstanceMutexName(const fs::path& install_folder) {
  std::wstring folder = install_folder.wstring();
  // Slashes and case are evened out before hashing, so C:/Apps/x and c:\apps\X give one name.
  // Nothing else is: a trailing backslash gives another name.
  for (wchar_t& c : folder) {
    if (c == L'/') c = L'\\';
  }
  ::CharUpperBuffW(&folder[0], static_cast<DWORD>(folder.size()));
  uint8_t digest[32] = {};
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                0);
  ::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
  ::BCryptHashData(hash, reinterpret_cast<PUCHAR>(&folder[0]),
                   static_cast<ULONG>(folder.size() * sizeof(wchar_t)), 0);
  ::BCryptFinishHash(hash, digest, sizeof(digest), 0);
  ::BCryptDestroyHash(hash);
  ::BCryptCloseAlgorithmProvider(algorithm, 0);
  std::wstring name = L"Local\\";
  for (const char* c = kAppUserModelId; *c; ++c)
    name += static_cast<wchar_t>(*c);
  name += L".";
  static const wchar_t kDigits[] = L"0123456789abcdef";
  // Half of the digest goes in, high nibble first: the byte 0x3A adds "3a", and 16 bytes make 32
  // digits.
  for (int i = 0; i < 16; ++i) {
    name += kDigits[digest[i] >> 4];
    name += kDigits[digest[i] & 15];
  }
  return name;
}

bool ReadPublication(const fs::path& install_folder, Publication* publication,
                     DWORD* error) {
  std::wstring name = InstanceMutexName(install_folder) + L"-window";
  // Opening, not creating, matters here: a section made by a mere look would make a later Publish
  // fail.
  HANDLE section = ::OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
  if (!section) {
    *error = ::GetLastError();
    return false;
  }
  // magic (4 bytes), process id (4), window (8), key (16).
  const auto* view = static_cast<const uint8_t*>(
      ::MapViewOfFile(section, FILE_MAP_READ, 0, 0, 32));
  if (!view) {
    *error = ::GetLastError();
    ::CloseHandle(section);
    return false;
  }
  uint32_t process_id = 0;
  uint64_t window = 0;
  std::memcpy(&process_id, view + 4, 4);
  std::memcpy(&window, view + 8, 8);
  publication->process_id = process_id;
  publication->window = reinterpret_cast<HWND>(static_cast<uintptr_t>(window));
  // The key is raw bytes and may hold zeros, so its length is given, not searched for.
  publication->key.assign(reinterpret_cast<const char*>(view + 16), 16);
  ::UnmapViewOfFile(view);
  ::CloseHandle(section);
  return true;
}

HANDLE Publish(const fs::path& install_folder, const Publication& publication,
               DWORD* error) {
  std::wstring name = InstanceMutexName(install_folder) + L"-window";
  HANDLE section = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr,
                                        PAGE_READWRITE, 0, 32, name.c_str());
  *error = ::GetLastError();
  if (!section) return nullptr;
  // For a name already in use, CreateFileMappingW still returns a valid handle, to the existing
  // section. Only the error code tells, and leaving here keeps the other copy's data from being
  // overwritten.
  if (*error == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(section);
    return nullptr;
  }
  auto* view =
      static_cast<uint8_t*>(::MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 32));
  if (!view) {
    *error = ::GetLastError();
    ::CloseHandle(section);
    return nullptr;
  }
  uint32_t process_id = publication.process_id;
  uint64_t window = reinterpret_cast<uintptr_t>(publication.window);
  std::memcpy(view, "CVPB", 4);
  std::memcpy(view + 4, &process_id, 4);
  std::memcpy(view + 8, &window, 8);
  std::memcpy(view + 16, publication.key.data(),
              std::min<size_t>(16, publication.key.size()));
  ::UnmapViewOfFile(view);
  // The open handle keeps the section and its name alive after the view is gone.
  return section;
}

std::string HandOverBytes(const std::string& key, const std::string& text) {
  return "CVHO" + key + text;
}

std::string Utf16Bytes(const std::vector<std::u16string>& units) {
  std::string bytes;
  for (const std::u16string& text : units) {
    for (char16_t unit : text) {
      // Low byte first: U+20AC becomes AC 20.
      bytes.push_back(static_cast<char>(unit & 0xFF));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
    bytes.append(2, '\0');
  }
  return bytes;
}

LRESULT SendCopyData(HWND window, ULONG_PTR kind, const std::string& bytes,
                     bool* sent) {
  COPYDATASTRUCT data = {};
  data.dwData = kind;
  data.cbData = static_cast<DWORD>(bytes.size());
  data.lpData = const_cast<char*>(bytes.data());
  // Stays 0 when the send fails or takes over 30 seconds.
  DWORD_PTR answer = 0;
  *sent = ::SendMessageTimeoutW(window, WM_COPYDATA, 0,
                                reinterpret_cast<LPARAM>(&data), SMTO_BLOCK,
                                30000, &answer) != 0;
  return static_cast<LRESULT>(answer);
}

bool CopyBundle(const fs::path& bundle, const fs::path& folder,
                std::string* error) {
  std::error_code code;
  // The copy creates only the last folder, so its parents must exist first. A failure here shows
  // up in the copy, which sets the code anew. Files already in the folder make the copy fail,
  // since no overwrite option is given.
  fs::create_directories(folder.parent_path(), code);
  fs::copy(bundle, folder, fs::copy_options::recursive, code);
  if (code) *error = code.message();
  return !code;
}

}  // namespace corvane_e2e
