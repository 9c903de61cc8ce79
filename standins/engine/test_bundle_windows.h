#ifndef STANDINS_ENGINE_TEST_BUNDLE_WINDOWS_H_
#define STANDINS_ENGINE_TEST_BUNDLE_WINDOWS_H_

// Test support (Windows tree): a throw-away application bundle directory
// with "flutter_assets", "icudtl.dat" and "app.so", the latter a copy of
// engine_test_app.dll from beside the test executable.

#include <windows.h>

#include <string>

namespace corvane_test {

inline std::wstring ExecutableDirectory() {
  wchar_t path[MAX_PATH * 4];
  DWORD size = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  std::wstring result(path, size);
  return result.substr(0, result.find_last_of(L"\\/"));
}

class TestBundle {
 public:
  // Creates <parent>\<name> with the three entries; |parent| defaults to
  // the temporary folder.
  explicit TestBundle(const std::wstring& name,
                      const std::wstring& parent = std::wstring()) {
    std::wstring base = parent;
    if (base.empty()) {
      wchar_t temp[MAX_PATH + 1];
      DWORD size = GetTempPathW(MAX_PATH + 1, temp);
      base.assign(temp, size);
      if (!base.empty() && base.back() == L'\\') base.pop_back();
    }
    directory_ = base + L"\\" + name;
    CreateDirectoryW(directory_.c_str(), nullptr);
    CreateDirectoryW((directory_ + L"\\flutter_assets").c_str(), nullptr);
    HANDLE icu =
        CreateFileW((directory_ + L"\\icudtl.dat").c_str(), GENERIC_WRITE, 0,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (icu != INVALID_HANDLE_VALUE) CloseHandle(icu);
    ok_ = CopyFileW((ExecutableDirectory() + L"\\engine_test_app.dll").c_str(),
                    (directory_ + L"\\app.so").c_str(), FALSE) != 0;
  }

  ~TestBundle() {
    // The engine has unloaded app.so by now.
    DeleteFileW((directory_ + L"\\app.so").c_str());
    DeleteFileW((directory_ + L"\\icudtl.dat").c_str());
    RemoveDirectoryW((directory_ + L"\\flutter_assets").c_str());
    RemoveDirectoryW(directory_.c_str());
  }

  TestBundle(const TestBundle&) = delete;
  TestBundle& operator=(const TestBundle&) = delete;

  bool ok() const { return ok_; }
  const std::wstring& directory() const { return directory_; }

 private:
  std::wstring directory_;
  bool ok_ = false;
};

}  // namespace corvane_test

#endif  // STANDINS_ENGINE_TEST_BUNDLE_WINDOWS_H_
