#include "shell/crash_dump_writer.h"

#include <dbghelp.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "shell/minidump_codeview.h"

namespace {

// <local application data>\<kAppFolder>\<kDumpFolder>.
constexpr wchar_t kAppFolder[] = L"corvane";
constexpr wchar_t kDumpFolder[] = L"crashes";
constexpr wchar_t kDumpPattern[] = L"corvane-*.dmp";

constexpr MINIDUMP_TYPE kDumpType =
    static_cast<MINIDUMP_TYPE>(MiniDumpNormal | MiniDumpWithThreadInfo);

// "MDMP", the first bytes of every minidump.
constexpr char kMinidumpSignature[4] = {'M', 'D', 'M', 'P'};

using MiniDumpWriteDumpFunction = decltype(&::MiniDumpWriteDump);
using SymSetOptionsFunction = decltype(&::SymSetOptions);

// The dump being written, for AbandonCrashDump.
HANDLE g_file_in_progress = INVALID_HANDLE_VALUE;
std::wstring g_path_in_progress;
using SHGetKnownFolderPathFunction = decltype(&::SHGetKnownFolderPath);
using CoTaskMemFreeFunction = decltype(&::CoTaskMemFree);

// A function of a DLL of the system folder, never of another folder.
template <typename Function>
Function SystemFunction(const wchar_t* dll, const char* name) {
  HMODULE module = ::LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function>(
      reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

void ReportNotWritten(const std::wstring& step, DWORD error) {
  ReportLine(L"Crash dump not written: " + step + L" failed with error " +
             std::to_wstring(error) + L".");
}

bool IsLink(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// `folder`, created unless it exists; false (the reason reported) when it
// cannot be, or is a link.
bool MakeFolder(const std::wstring& folder) {
  if (!::CreateDirectoryW(folder.c_str(), nullptr) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS) {
    ReportNotWritten(L"creating the folder " + folder, ::GetLastError());
    return false;
  }
  if (IsLink(::GetFileAttributesW(folder.c_str()))) {
    ReportLine(L"Crash dump not written: " + folder +
               L" is a link or junction; dumps are written only into a "
               L"folder of their own.");
    return false;
  }
  return true;
}

// <local application data>\corvane\crashes, created; empty (the reason
// reported) when it cannot be.
std::wstring DumpFolder() {
  auto get_folder = SystemFunction<SHGetKnownFolderPathFunction>(
      L"shell32.dll", "SHGetKnownFolderPath");
  auto free_memory =
      SystemFunction<CoTaskMemFreeFunction>(L"ole32.dll", "CoTaskMemFree");
  if (get_folder == nullptr || free_memory == nullptr) {
    ReportNotWritten(L"loading shell32.dll", ERROR_MOD_NOT_FOUND);
    return L"";
  }
  PWSTR local = nullptr;
  HRESULT result = get_folder(FOLDERID_LocalAppData, 0, nullptr, &local);
  std::wstring folder = SUCCEEDED(result) ? std::wstring(local) : L"";
  free_memory(local);
  if (folder.empty()) {
    ReportNotWritten(L"finding the local application data folder",
                     static_cast<DWORD>(result));
    return L"";
  }
  folder = folder + L"\\" + kAppFolder;
  if (!MakeFolder(folder)) return L"";
  folder = folder + L"\\" + kDumpFolder;
  if (!MakeFolder(folder)) return L"";
  return folder;
}

std::wstring DumpFileName(DWORD process_id) {
  // UTC, whatever the user's time zone: names sort by time across moves
  // and time zone changes.
  SYSTEMTIME now;
  ::GetSystemTime(&now);
  wchar_t name[64];
  std::swprintf(name, 64, L"corvane-%04u%02u%02u-%02u%02u%02u-%lu.dmp",
                now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                now.wSecond, process_id);
  return name;
}

// corvane-<8 digits>-<6 digits>-<digits>.dmp, as DumpFileName makes them.
// (FindFirstFileW's pattern also matches short names and longer endings.)
bool IsDumpName(const std::wstring& name) {
  const std::wstring prefix = L"corvane-";
  const std::wstring suffix = L".dmp";
  if (name.size() < prefix.size() + 8 + 1 + 6 + 1 + 1 + suffix.size() ||
      name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  std::wstring middle =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  for (size_t i = 0; i < middle.size(); ++i) {
    bool dash = i == 8 || i == 15;
    if (dash ? middle[i] != L'-' : (middle[i] < L'0' || middle[i] > L'9')) {
      return false;
    }
  }
  return true;
}

// The path the system resolves an open `handle` to; empty when it cannot.
std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD length = ::GetFinalPathNameByHandleW(
        handle, &path[0], static_cast<DWORD>(path.size()), 0);
    if (length == 0) return L"";
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
  return L"";
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()),
                                b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// The dump `name` of `folder` (whose resolved path is `final_folder`),
// opened for reading and removal without following a link; null unless it
// is a regular file of that folder itself that starts with the minidump
// signature.
HANDLE OpenOwnDump(const std::wstring& folder, const std::wstring& final_folder,
                   const std::wstring& name) {
  std::wstring path = folder + L"\\" + name;
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return nullptr;
  }
  HANDLE file = ::CreateFileW(
      path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_ATTRIBUTE_NORMAL,
      nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  char signature[sizeof(kMinidumpSignature)] = {};
  DWORD read = 0;
  // Wine follows a symbolic link to a file even when told not to and
  // reports no reparse point: the path the handle resolves to shows it.
  if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag,
                                      sizeof(tag)) ||
      (tag.FileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      !SamePath(FinalPath(file), final_folder + L"\\" + name) ||
      !::ReadFile(file, signature, sizeof(signature), &read, nullptr) ||
      read != sizeof(signature) ||
      std::memcmp(signature, kMinidumpSignature, sizeof(signature)) != 0) {
    ::CloseHandle(file);
    return nullptr;
  }
  return file;
}

void WriteDump(const CrashToWrite& crash,
               MiniDumpWriteDumpFunction write_dump) {
  std::wstring folder = DumpFolder();
  if (folder.empty()) return;
  std::wstring name = DumpFileName(crash.process_id);
  std::wstring path = folder + L"\\" + name;
  HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ReportNotWritten(L"creating " + path, ::GetLastError());
    return;
  }
  g_path_in_progress = path;
  g_file_in_progress = file;
  MINIDUMP_EXCEPTION_INFORMATION exception;
  exception.ThreadId = crash.thread_id;
  exception.ExceptionPointers =
      reinterpret_cast<EXCEPTION_POINTERS*>(crash.exception_pointers);
  // The pointers are the crashed process's.
  exception.ClientPointers = TRUE;
  BOOL ok = write_dump(crash.process, crash.process_id, file, kDumpType,
                       &exception, nullptr, nullptr);
  DWORD error = ::GetLastError();
  // Without the build ids the dump's modules cannot be matched with their
  // symbols; a dump that lacks some is still worth keeping.
  if (ok) AddCodeViewRecords(file, crash.process);
  g_file_in_progress = INVALID_HANDLE_VALUE;
  ::CloseHandle(file);
  if (!ok) {
    ::DeleteFileW(path.c_str());
    ReportNotWritten(L"MiniDumpWriteDump", error);
    return;
  }
  ReportLine(L"Crash dump written: " + path);
  RemoveOldCrashDumps(folder, name);
}

}  // namespace

void AbandonCrashDump(DWORD exception_code) {
  if (g_file_in_progress == INVALID_HANDLE_VALUE) return;
  ::CloseHandle(g_file_in_progress);
  g_file_in_progress = INVALID_HANDLE_VALUE;
  ::DeleteFileW(g_path_in_progress.c_str());
  wchar_t code[16];
  std::swprintf(code, 16, L"0x%08lX", exception_code);
  ReportLine(L"Crash dump not written: the writer crashed with " +
             std::wstring(code) + L".");
}

void ReportLine(const std::wstring& line) {
  ::OutputDebugStringW((line + L"\n").c_str());
  HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  DWORD mode = 0;
  if (::GetConsoleMode(error, &mode)) {
    std::wstring text = line + L"\r\n";
    ::WriteConsoleW(error, text.data(), static_cast<DWORD>(text.size()),
                    &written, nullptr);
    return;
  }
  std::wstring text = line + L"\n";
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
  if (size <= 0) return;
  std::string bytes(size, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        &bytes[0], size, nullptr, nullptr);
  ::WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
              nullptr);
}

void RemoveOldCrashDumps(const std::wstring& folder,
                         const std::wstring& kept_name) {
  struct Dump {
    ULONGLONG written;
    std::wstring name;
  };
  std::vector<Dump> dumps;
  HANDLE folder_handle = ::CreateFileW(
      folder.c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder_handle == INVALID_HANDLE_VALUE) return;
  std::wstring final_folder = FinalPath(folder_handle);
  ::CloseHandle(folder_handle);
  if (final_folder.empty()) return;
  WIN32_FIND_DATAW found;
  HANDLE search =
      ::FindFirstFileW((folder + L"\\" + kDumpPattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    if ((found.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        name == kept_name || !IsDumpName(name)) {
      continue;
    }
    HANDLE dump = OpenOwnDump(folder, final_folder, name);
    if (dump == nullptr) continue;
    ::CloseHandle(dump);
    ULARGE_INTEGER written;
    written.LowPart = found.ftLastWriteTime.dwLowDateTime;
    written.HighPart = found.ftLastWriteTime.dwHighDateTime;
    dumps.push_back({written.QuadPart, name});
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  const size_t kept_others = kKeptCrashDumps - 1;
  if (dumps.size() <= kept_others) return;
  std::sort(dumps.begin(), dumps.end(), [](const Dump& a, const Dump& b) {
    return a.written != b.written ? a.written < b.written : a.name < b.name;
  });
  size_t excess = dumps.size() - kept_others;
  for (size_t i = 0; i < excess; ++i) {
    // Checked again on the handle that removes it: the name may have been
    // replaced meanwhile.
    HANDLE dump = OpenOwnDump(folder, final_folder, dumps[i].name);
    if (dump == nullptr) continue;
    FILE_DISPOSITION_INFO remove = {TRUE};
    ::SetFileInformationByHandle(dump, FileDispositionInfo, &remove,
                                 sizeof(remove));
    ::CloseHandle(dump);
  }
}

void WriteCrashDump(const CrashToWrite& crash) {
  auto write_dump = SystemFunction<MiniDumpWriteDumpFunction>(
      L"dbghelp.dll", "MiniDumpWriteDump");
  if (write_dump == nullptr) {
    ReportNotWritten(L"loading dbghelp.dll", ERROR_MOD_NOT_FOUND);
    return;
  }
  // A dump needs no symbols, and the debug information of the images that
  // the crashed process loaded (any plugin's) is outside input. Wine's
  // MiniDumpWriteDump starts the symbol handler on the process, which by
  // default reads the debug information of every loaded image: that of a
  // MinGW-built DLL left unstripped corrupts the handler's heap, and the
  // writer crashes. With deferred loads none is read.
  auto set_options =
      SystemFunction<SymSetOptionsFunction>(L"dbghelp.dll", "SymSetOptions");
  if (set_options != nullptr) {
    set_options(SYMOPT_DEFERRED_LOADS | SYMOPT_FAIL_CRITICAL_ERRORS |
                SYMOPT_NO_PROMPTS);
  }
  WriteDump(crash, write_dump);
}
