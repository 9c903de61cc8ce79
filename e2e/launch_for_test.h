#ifndef E2E_LAUNCH_FOR_TEST_H_
#define E2E_LAUNCH_FOR_TEST_H_

// Test helpers for one copy per user, written from the documented rules
// (README.md, "One copy, links and files"), not taken from the program:
// the name of an install's mutex and window section, what the running copy
// publishes there, and hand-over messages built byte by byte.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane_e2e {

namespace fs = std::filesystem;

// The user model id the tree is built with (CMake's default).
constexpr char kAppUserModelId[] = "corvane.corvane";

// The dwData of a hand-over.
constexpr ULONG_PTR kHandOverKind = 0x4F485643;

// "Local\<id>.<the first 16 bytes of the SHA-256 of the folder's path in
// upper case, UTF-16, in hex>".
std::wstring InstanceMutexName(const fs::path& install_folder);

// What the running copy of `install_folder` published: false (the error
// code in `error`) when there is nothing to read.
struct Publication {
  DWORD process_id = 0;
  HWND window = nullptr;
  std::string key;  // 16 bytes
};
bool ReadPublication(const fs::path& install_folder, Publication* publication,
                     DWORD* error);

// Publishes `publication` for `install_folder` as a first copy does, in a
// section of the documented layout (magic "CVPB", process id, window, key);
// the section lives until the returned handle is closed. Null (the error
// code in `error`) when it cannot be made or exists already.
HANDLE Publish(const fs::path& install_folder, const Publication& publication,
               DWORD* error);

// "CVHO", `key`, then `text` as it is: the raw bytes of a hand-over.
std::string HandOverBytes(const std::string& key, const std::string& text);

// UTF-16LE of each text, each followed by a NUL unit.
std::string Utf16Bytes(const std::vector<std::u16string>& units);

// Sends a WM_COPYDATA of `kind` with `bytes` to `window` and returns what
// the window answered (0 when it was not sent; `sent` says which).
LRESULT SendCopyData(HWND window, ULONG_PTR kind, const std::string& bytes,
                     bool* sent);

// A copy of the bundle in `folder`, an install of its own.
bool CopyBundle(const fs::path& bundle, const fs::path& folder,
                std::string* error);

}  // namespace corvane_e2e

#endif  // E2E_LAUNCH_FOR_TEST_H_
