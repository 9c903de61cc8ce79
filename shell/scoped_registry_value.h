#ifndef SHELL_SCOPED_REGISTRY_VALUE_H_
#define SHELL_SCOPED_REGISTRY_VALUE_H_

#include <windows.h>

#include <string>
#include <vector>

// Test helper: remembers one registry value under HKEY_CURRENT_USER (and
// whether its key existed) and puts it back when it goes, so tests can set
// or delete the value freely. The registry is shared by every process of the
// Wine prefix, so changes are seen by child processes too.
class ScopedRegistryValue {
 public:
  ScopedRegistryValue(const wchar_t* key, const wchar_t* name);
  ~ScopedRegistryValue();

  ScopedRegistryValue(const ScopedRegistryValue&) = delete;
  ScopedRegistryValue& operator=(const ScopedRegistryValue&) = delete;

  // Each returns true on success.
  bool SetDword(DWORD value);
  bool SetString(const std::wstring& value);
  bool Delete();

 private:
  std::wstring key_;
  std::wstring name_;
  bool key_existed_ = false;
  bool value_existed_ = false;
  DWORD type_ = REG_NONE;
  std::vector<BYTE> data_;
};

#endif  // SHELL_SCOPED_REGISTRY_VALUE_H_
