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
// exit code is msiexec's.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "updates/command_line_quote.h"

namespace {

// Bounds, so that a stuck step never lingers for good.
constexpr DWORD kWaitForProgramMs = 120000;
constexpr DWORD kWaitForInstallerMs = 30 * 60 * 1000;

void Record(const std::wstring& text) {
  ::RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\corvane", L"UpdateResult",
                    REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr || count < 6 || std::wstring(argv[5]) != L"--") {
    return 2;
  }
  DWORD pid = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
  std::wstring package = argv[2];
  std::wstring version = argv[3];
  std::wstring program = argv[4];
  std::vector<std::wstring> arguments(argv + 6, argv + count);
  ::LocalFree(argv);

  HANDLE waited = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (waited != nullptr) {
    ::WaitForSingleObject(waited, kWaitForProgramMs);
    ::CloseHandle(waited);
  }

  wchar_t system[MAX_PATH];
  UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 3;
  std::wstring msiexec = std::wstring(system) + L"\\msiexec.exe";
  std::wstring command_line =
      corvane_update::JoinCommandLine({msiexec, L"/i", package, L"/qn"});
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  DWORD code = ERROR_INSTALL_FAILURE;
  if (::CreateProcessW(msiexec.c_str(), &command_line[0], nullptr, nullptr,
                       FALSE, 0, nullptr, nullptr, &startup, &process)) {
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
