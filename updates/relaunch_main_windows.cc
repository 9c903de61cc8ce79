// corvane-relaunch.exe: the relaunch step of an update. corvane.exe writes
// it into the updates folder (outside the install folder, so that nothing
// Windows Installer replaces is in use) and starts it detached:
//
//   corvane-relaunch.exe <pid> <package.msi> <version> <program or -> --
//   <arguments...>
//
// It waits for process <pid> (corvane.exe) to end, installs the package with
// `msiexec /i <package> /qn`, records "<installed|failed> <version> <exit
// code>" as UpdateResult under HKCU\Software\corvane for the next start to
// report, removes an installed package, and then starts <program> (unless
// "-") with the arguments after "--": the new build after an install, the
// old one after a failure (Windows Installer has rolled it back). Its own
// exit code is msiexec's, or ERROR_INVALID_DATA (13) when the package does
// not check, which is then not installed.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "updates/command_line_quote.h"
#include "updates/update_signature.h"

namespace {

// Bounds, so that a stuck step never lingers for good.
constexpr DWORD kWaitForProgramMs = 120000;
constexpr DWORD kWaitForInstallerMs = 30 * 60 * 1000;

void Record(const std::wstring& text) {
  ::RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\corvane", L"UpdateResult",
                    REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Opens `path` for reading with writing and deleting shut out, and checks
// it; the open handle, or INVALID_HANDLE_VALUE when it does not check.
HANDLE OpenCheckedPackage(const std::wstring& path, uint64_t length,
                          const std::wstring& signature_text,
                          const std::wstring& key_text) {
  std::string signature, key;
  std::string signature_ascii(signature_text.begin(), signature_text.end());
  std::string key_ascii(key_text.begin(), key_text.end());
  if (!corvane_update::DecodeBase64Strict(signature_ascii, &signature) ||
      !corvane_update::DecodeBase64Strict(key_ascii, &key)) {
    return INVALID_HANDLE_VALUE;
  }
  HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  LARGE_INTEGER size;
  bool ok = ::GetFileSizeEx(file, &size) &&
            static_cast<uint64_t>(size.QuadPart) == length && length > 0 &&
            length <= (uint64_t{1} << 31);
  HANDLE mapping =
      ok ? ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr)
         : nullptr;
  const void* view =
      mapping ? ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
  ok = view != nullptr && corvane_update::VerifyPackageSignature(
                              static_cast<const uint8_t*>(view),
                              static_cast<size_t>(length), signature, key);
  if (view) ::UnmapViewOfFile(view);
  if (mapping) ::CloseHandle(mapping);
  if (!ok) {
    ::CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

}  // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr || count < 9 || std::wstring(argv[8]) != L"--") {
    return 2;
  }
  DWORD pid = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
  std::wstring package = argv[2];
  std::wstring version = argv[3];
  uint64_t length = std::wcstoull(argv[4], nullptr, 10);
  std::wstring signature = argv[5];
  std::wstring key = argv[6];
  std::wstring program = argv[7];
  std::vector<std::wstring> arguments(argv + 9, argv + count);
  ::LocalFree(argv);

  HANDLE waited = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (waited != nullptr) {
    ::WaitForSingleObject(waited, kWaitForProgramMs);
    ::CloseHandle(waited);
  }

  wchar_t system[MAX_PATH];
  UINT system_length = ::GetSystemDirectoryW(system, MAX_PATH);
  if (system_length == 0 || system_length >= MAX_PATH) return 3;
  std::wstring msiexec = std::wstring(system) + L"\\msiexec.exe";
  std::wstring command_line =
      corvane_update::JoinCommandLine({msiexec, L"/i", package, L"/qn"});
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  DWORD code = ERROR_INSTALL_FAILURE;
  // Held until msiexec is done: what it reads is what was checked.
  HANDLE checked = OpenCheckedPackage(package, length, signature, key);
  if (checked == INVALID_HANDLE_VALUE) {
    code = ERROR_INVALID_DATA;
  } else if (::CreateProcessW(msiexec.c_str(), &command_line[0], nullptr,
                              nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process)) {
    ::CloseHandle(process.hThread);
    if (::WaitForSingleObject(process.hProcess, kWaitForInstallerMs) ==
            WAIT_OBJECT_0 &&
        ::GetExitCodeProcess(process.hProcess, &code)) {
    } else {
      code = ERROR_INSTALL_FAILURE;
    }
    ::CloseHandle(process.hProcess);
  } else {
    code = ::GetLastError();
  }
  if (checked != INVALID_HANDLE_VALUE) ::CloseHandle(checked);
  // 3010 and 1641: installed, a restart of Windows asked for.
  bool installed = code == ERROR_SUCCESS ||
                   code == ERROR_SUCCESS_REBOOT_REQUIRED ||
                   code == ERROR_SUCCESS_REBOOT_INITIATED;
  Record(std::wstring(installed ? L"installed " : L"failed ") + version + L" " +
         std::to_wstring(code));
  if (installed) ::DeleteFileW(package.c_str());

  if (program != L"-") {
    std::vector<std::wstring> line = {program};
    line.insert(line.end(), arguments.begin(), arguments.end());
    std::wstring restart = corvane_update::JoinCommandLine(line);
    std::wstring folder = program.substr(0, program.find_last_of(L'\\'));
    STARTUPINFOW restart_startup = {};
    restart_startup.cb = sizeof(restart_startup);
    PROCESS_INFORMATION restarted = {};
    if (::CreateProcessW(program.c_str(), &restart[0], nullptr, nullptr, FALSE,
                         0, nullptr, folder.c_str(), &restart_startup,
                         &restarted)) {
      ::CloseHandle(restarted.hThread);
      ::CloseHandle(restarted.hProcess);
    }
  }
  return static_cast<int>(code);
}
