/*
 * Saves one registry value on construction and restores it on destruction. The setters and Delete
 * write straight to the registry and never touch the saved copy, so the destructor can still
 * choose between writing the old data back, deleting the value, and deleting the key as well.
 */
#include "shell/scoped_registry_value.h"

ScopedRegistryValue::ScopedRegistryValue(const wchar_t* key,
                                         const wchar_t* name)
    : key_(key), name_(name) {
  HKEY handle = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &handle) !=
      ERROR_SUCCESS) {
    return;
  }
  key_existed_ = true;
  DWORD size = 0;
  // The first query has no buffer and yields only the size in bytes, 4 for a REG_DWORD; the second
  // fills data_ with that many.
  if (::RegQueryValueExW(handle, name, nullptr, &type_, nullptr, &size) ==
      ERROR_SUCCESS) {
    data_.resize(size);
    value_existed_ = ::RegQueryValueExW(handle, name, nullptr, &type_,
                                        data_.data(), &size) == ERROR_SUCCESS;
    data_.resize(size);
  }
  ::RegCloseKey(handle);
}

ScopedRegistryValue::~ScopedRegistryValue() {
  if (value_existed_) {
    ::RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), type_,
                      data_.data(), static_cast<DWORD>(data_.size()));
    return;
  }
  Delete();
  if (!key_existed_) {
    // Fails, leaving the key, if something else was put in it meanwhile.
    ::RegDeleteKeyW(HKEY_CURRENT_USER, key_.c_str());
  }
}

bool ScopedRegistryValue::SetDword(DWORD value) {
  return ::RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(),
                           REG_DWORD, &value, sizeof(value)) == ERROR_SUCCESS;
}

bool ScopedRegistryValue::SetString(const std::wstring& value) {
  // The byte count includes the terminating null: L"0" takes (1 + 1) * 2 = 4 bytes.
  return ::RegSetKeyValueW(
             HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), REG_SZ,
             value.c_str(),
             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
         ERROR_SUCCESS;
}

bool ScopedRegistryValue::Delete() {
  LSTATUS result =
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str());
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}
