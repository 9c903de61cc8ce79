// Installs, runs, upgrades and removes the corvane installer with the
// system's msiexec, as a user would, and checks what each step leaves on the
// machine: the files, the shortcut, the entry, and the link schemes and file
// types registered per user. installer_test.sh runs this program in a fresh
// Wine prefix of its own: the cases are the steps of one scenario and run in
// the order below (never shuffled), each on what the one before left; a step
// whose precondition failed is skipped, not failed.
//
// Arguments (Windows paths):
//   --older-msi=     the package of this build, as scripts/package makes it
//   --older-bundle=  the bundle it was made from
//   --newer-msi=     a package of the next build number
//   --newer-bundle=  the bundle that one was made from
//   --icon=          the application icon the packages were made with
#include <windows.h>

#include <msi.h>
#include <msidefs.h>
#include <msiquery.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "shell/resources/version.h"

namespace {

namespace fs = std::filesystem;

// Stable across every build: what lets a newer build replace the older one.
constexpr wchar_t kUpgradeCode[] = L"{3DD6882E-1CC5-4617-BF2F-99351D1A7A27}";
constexpr wchar_t kPublisher[] = L"The corvane developers";
constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// msiexec and the installed program get this long before the test gives up
// on them; only a hung process ever waits this long.
constexpr DWORD kGiveUpMilliseconds = 300000;

struct Arguments {
  fs::path older_msi;
  fs::path older_bundle;
  fs::path newer_msi;
  fs::path newer_bundle;
  fs::path icon;
};

Arguments& Args() {
  static Arguments arguments;
  return arguments;
}

std::wstring VersionText(int build) {
  return std::to_wstring(CORVANE_VERSION_MAJOR) + L"." +
         std::to_wstring(CORVANE_VERSION_MINOR) + L"." +
         std::to_wstring(CORVANE_VERSION_PATCH) + L"." + std::to_wstring(build);
}

fs::path KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &path);
  fs::path folder = SUCCEEDED(result) ? fs::path(path) : fs::path();
  ::CoTaskMemFree(path);
  return folder;
}

fs::path InstallFolder() {
  return KnownFolder(FOLDERID_LocalAppData) / L"Programs" / L"corvane";
}

fs::path ShortcutPath() {
  return KnownFolder(FOLDERID_Programs) / L"corvane.lnk";
}

fs::path HeartbeatFolder() {
  return KnownFolder(FOLDERID_LocalAppData) / L"firebase-heartbeat";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every regular file below `root`, by its path relative to it, with its
// contents.
std::map<std::string, std::string> Files(const fs::path& root) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end;
       !error && it != end; it.increment(error)) {
    if (it->is_regular_file()) {
      files[fs::relative(it->path(), root).generic_u8string()] =
          ReadFile(it->path());
    }
  }
  return files;
}

std::vector<std::string> Names(
    const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& entry : files) names.push_back(entry.first);
  return names;
}

// Checks that `installed` holds exactly the files of `bundle`, byte for byte.
void ExpectSameFiles(const fs::path& installed, const fs::path& bundle) {
  std::map<std::string, std::string> expected = Files(bundle);
  ASSERT_FALSE(expected.empty()) << bundle;
  std::map<std::string, std::string> actual = Files(installed);
  EXPECT_EQ(Names(actual), Names(expected));
  for (const auto& entry : expected) {
    auto found = actual.find(entry.first);
    if (found != actual.end()) {
      EXPECT_TRUE(found->second == entry.second)
          << entry.first << " differs from the bundle's";
    }
  }
}

// Runs `msiexec <arguments> /qn` and returns its exit code (~0u when it
// could not be started or hung). A verbose log goes to `log`.
DWORD Msiexec(const std::wstring& arguments, const fs::path& log) {
  std::wstring command_line =
      L"msiexec.exe " + arguments + L" /qn /l*v \"" + log.wstring() + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "CreateProcessW(msiexec) failed: " << ::GetLastError();
    return ~0u;
  }
  DWORD exit_code = ~0u;
  if (::WaitForSingleObject(process.hProcess, kGiveUpMilliseconds) ==
      WAIT_OBJECT_0) {
    ::GetExitCodeProcess(process.hProcess, &exit_code);
  } else {
    ADD_FAILURE() << "msiexec did not finish";
    ::TerminateProcess(process.hProcess, 99);
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return exit_code;
}

fs::path LogPath(const wchar_t* step) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  return fs::path(temp) / (std::wstring(L"corvane-") + step + L".log");
}

// The end of an msiexec log, for the message of a failed step.
std::string LogTail(const fs::path& log) {
  std::string text = ReadFile(log);
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  constexpr size_t kTail = 3000;
  if (text.size() > kTail) text = "..." + text.substr(text.size() - kTail);
  return log.u8string() + ":\n" + text;
}

// The product codes installed under the upgrade code.
std::vector<std::wstring> RelatedProducts() {
  std::vector<std::wstring> products;
  wchar_t product[39];
  for (DWORD i = 0;
       ::MsiEnumRelatedProductsW(kUpgradeCode, 0, i, product) == ERROR_SUCCESS;
       ++i) {
    products.push_back(product);
  }
  return products;
}

std::wstring ProductInfo(const std::wstring& product, const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  UINT result = ::MsiGetProductInfoW(product.c_str(), name, value, &size);
  return result == ERROR_SUCCESS ? std::wstring(value, size) : std::wstring();
}

std::wstring RegistryText(HKEY key, const std::wstring& subkey,
                          const wchar_t* name) {
  wchar_t value[1024] = {};
  DWORD size = sizeof(value);
  LSTATUS result = ::RegGetValueW(key, subkey.c_str(), name, RRF_RT_REG_SZ,
                                  nullptr, value, &size);
  return result == ERROR_SUCCESS ? std::wstring(value) : std::wstring();
}

struct UninstallEntry {
  std::wstring key;  // Under the Uninstall key: the product code.
  std::wstring publisher;
  std::wstring version;
  std::wstring icon;  // DisplayIcon; Wine writes none.
};

// The entries named "corvane" under installed apps, in both places Windows
// Installer may keep them (Wine keeps per-user ones in HKLM too).
std::vector<UninstallEntry> UninstallEntries() {
  std::vector<UninstallEntry> entries;
  const HKEY kRoots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
  for (HKEY root : kRoots) {
    HKEY uninstall = nullptr;
    if (::RegOpenKeyExW(root, kUninstallKey, 0, KEY_READ | KEY_WOW64_64KEY,
                        &uninstall) != ERROR_SUCCESS) {
      continue;
    }
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
      DWORD length = 256;
      if (::RegEnumKeyExW(uninstall, i, name, &length, nullptr, nullptr,
                          nullptr, nullptr) != ERROR_SUCCESS) {
        break;
      }
      if (RegistryText(uninstall, name, L"DisplayName") != L"corvane") continue;
      entries.push_back({name, RegistryText(uninstall, name, L"Publisher"),
                         RegistryText(uninstall, name, L"DisplayVersion"),
                         RegistryText(uninstall, name, L"DisplayIcon")});
    }
    ::RegCloseKey(uninstall);
  }
  return entries;
}

bool KeyExists(HKEY root, const wchar_t* subkey) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  ::RegCloseKey(key);
  return true;
}

// The registry values the package writes per user for the link schemes and
// file types of each build: the older is the tree's (CMake's defaults, the
// scheme "corvane"), the newer has one scheme and two file types more
// (shell/CMakeLists.txt, corvane_next_launch).
constexpr wchar_t kClasses[] = L"Software\\Classes\\";
const std::vector<std::wstring> kOlderSchemes = {L"corvane"};
const std::vector<std::wstring> kNewerSchemes = {L"corvane", L"corvane-test"};
const std::vector<std::wstring> kNewerFileTypes = {L".corvane",
                                                   L".corvane-test"};
constexpr wchar_t kProgId[] = L"corvane.corvane";
// Every key either build writes; none may stay after the uninstall.
const std::vector<std::wstring> kAllClassKeys = {L"corvane", L"corvane-test",
                                                 L"corvane.corvane",
                                                 L".corvane", L".corvane-test"};

// A REG_SZ value; `found` tells an empty value from a missing one.
std::wstring ClassText(const std::wstring& subkey, const wchar_t* name,
                       bool* found = nullptr) {
  wchar_t value[1024] = {};
  DWORD size = sizeof(value);
  LSTATUS result =
      ::RegGetValueW(HKEY_CURRENT_USER, (kClasses + subkey).c_str(), name,
                     RRF_RT_REG_SZ, nullptr, value, &size);
  if (found) *found = result == ERROR_SUCCESS;
  return result == ERROR_SUCCESS ? std::wstring(value) : std::wstring();
}

std::wstring Quoted(const fs::path& path) {
  return L"\"" + path.wstring() + L"\"";
}

// Checks the registrations of `schemes` and `file_types` for the program
// in the install folder.
void ExpectRegistered(const std::vector<std::wstring>& schemes,
                      const std::vector<std::wstring>& file_types) {
  const std::wstring exe = Quoted(InstallFolder() / L"corvane.exe");
  const std::wstring icon = exe + L",0";
  // The link or file after "--": data, never a switch.
  const std::wstring command = exe + L" -- \"%1\"";
  for (const std::wstring& scheme : schemes) {
    SCOPED_TRACE(fs::path(scheme).u8string());
    bool found = false;
    EXPECT_EQ(ClassText(scheme, nullptr), L"URL:" + scheme);
    EXPECT_EQ(ClassText(scheme, L"URL Protocol", &found), L"");
    EXPECT_TRUE(found) << "no URL Protocol value";
    EXPECT_EQ(ClassText(scheme + L"\\DefaultIcon", nullptr), icon);
    EXPECT_EQ(ClassText(scheme + L"\\shell\\open\\command", nullptr), command);
  }
  if (file_types.empty()) {
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER,
                           (kClasses + std::wstring(kProgId)).c_str()));
  } else {
    EXPECT_EQ(ClassText(kProgId + std::wstring(L"\\DefaultIcon"), nullptr),
              icon);
    EXPECT_EQ(
        ClassText(kProgId + std::wstring(L"\\shell\\open\\command"), nullptr),
        command);
  }
  for (const std::wstring& file_type : file_types) {
    SCOPED_TRACE(fs::path(file_type).u8string());
    bool found = false;
    EXPECT_EQ(ClassText(file_type, nullptr), kProgId);
    ClassText(file_type + L"\\OpenWithProgids", kProgId, &found);
    EXPECT_TRUE(found) << "not among the file type's OpenWithProgids";
  }
}

struct Shortcut {
  HRESULT loaded = E_FAIL;
  std::wstring target;
  std::wstring working_directory;
  std::wstring icon;
};

Shortcut ReadShortcut(const fs::path& path) {
  Shortcut shortcut;
  IShellLinkW* link = nullptr;
  shortcut.loaded =
      ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                         IID_IShellLinkW, reinterpret_cast<void**>(&link));
  if (FAILED(shortcut.loaded)) return shortcut;
  IPersistFile* file = nullptr;
  shortcut.loaded =
      link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(shortcut.loaded)) {
    shortcut.loaded = file->Load(path.c_str(), STGM_READ);
    file->Release();
  }
  if (SUCCEEDED(shortcut.loaded)) {
    wchar_t text[MAX_PATH] = {};
    if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, 0))) {
      shortcut.target = text;
    }
    text[0] = 0;
    if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH))) {
      shortcut.working_directory = text;
    }
    text[0] = 0;
    int index = 0;
    if (SUCCEEDED(link->GetIconLocation(text, MAX_PATH, &index))) {
      shortcut.icon = text;
    }
  }
  link->Release();
  return shortcut;
}

// Whether two paths name the same existing file or folder; a trailing
// separator (shortcuts keep one on folders) makes no difference.
bool SamePath(std::wstring a, std::wstring b) {
  for (std::wstring* path : {&a, &b}) {
    while (path->size() > 3 && (path->back() == L'\\' || path->back() == L'/'))
      path->pop_back();
  }
  std::error_code error;
  return fs::equivalent(a, b, error);
}

class InstallerTest : public ::testing::Test {
 protected:
  // The package installed by the last step that succeeded (empty: none).
  static fs::path installed_msi_;
};

fs::path InstallerTest::installed_msi_;

TEST_F(InstallerTest, PackagesNeedNoAdministratorRights) {
  for (const fs::path& msi : {Args().older_msi, Args().newer_msi}) {
    SCOPED_TRACE(msi.u8string());
    MSIHANDLE summary = 0;
    ASSERT_EQ(::MsiGetSummaryInformationW(0, msi.c_str(), 0, &summary),
              static_cast<UINT>(ERROR_SUCCESS));
    UINT type = 0;
    INT word_count = 0;
    FILETIME unused_time;
    DWORD unused_size = 0;
    EXPECT_EQ(
        ::MsiSummaryInfoGetPropertyW(summary, PID_WORDCOUNT, &type, &word_count,
                                     &unused_time, nullptr, &unused_size),
        static_cast<UINT>(ERROR_SUCCESS));
    // Bit 3 of the word count: elevated privileges are not required.
    EXPECT_EQ(word_count & 8, 8) << word_count;
    ::MsiCloseHandle(summary);
  }
}

TEST_F(InstallerTest, SilentInstallPutsEveryBundleFileIntoTheProgramsFolder) {
  ASSERT_FALSE(fs::exists(InstallFolder())) << "the prefix is not fresh";
  ASSERT_EQ(Msiexec(L"/i \"" + Args().older_msi.wstring() + L"\"",
                    LogPath(L"install")),
            0u)
      << LogTail(LogPath(L"install"));
  installed_msi_ = Args().older_msi;
  ExpectSameFiles(InstallFolder(), Args().older_bundle);

  // Installed for this user only.
  std::vector<std::wstring> products = RelatedProducts();
  ASSERT_EQ(products.size(), 1u);
  wchar_t version[64];
  DWORD size = 64;
  EXPECT_EQ(::MsiGetProductInfoExW(
                products[0].c_str(), nullptr, MSIINSTALLCONTEXT_USERUNMANAGED,
                INSTALLPROPERTY_VERSIONSTRING, version, &size),
            static_cast<UINT>(ERROR_SUCCESS));
  size = 64;
  EXPECT_NE(::MsiGetProductInfoExW(
                products[0].c_str(), nullptr, MSIINSTALLCONTEXT_MACHINE,
                INSTALLPROPERTY_VERSIONSTRING, version, &size),
            static_cast<UINT>(ERROR_SUCCESS));
}

TEST_F(InstallerTest, InstallRegistersTheLinkSchemePerUser) {
  if (installed_msi_.empty()) GTEST_SKIP() << "nothing was installed";
  ExpectRegistered(kOlderSchemes, {});
}

// The Start-menu shortcut's System.AppUserModel.ID is in the package's
// MsiShortcutProperty table, which Windows reads and Wine's msi ignores.
TEST_F(InstallerTest, ShortcutCarriesTheUserModelId) {
  for (const fs::path& msi : {Args().older_msi, Args().newer_msi}) {
    SCOPED_TRACE(msi.u8string());
    MSIHANDLE database = 0;
    ASSERT_EQ(::MsiOpenDatabaseW(msi.c_str(), MSIDBOPEN_READONLY, &database),
              static_cast<UINT>(ERROR_SUCCESS));
    MSIHANDLE view = 0;
    ASSERT_EQ(
        ::MsiDatabaseOpenViewW(database,
                               L"SELECT `PropertyKey`, `PropVariantValue` FROM "
                               L"`MsiShortcutProperty` WHERE `Shortcut_` = "
                               L"'StartMenuShortcut'",
                               &view),
        static_cast<UINT>(ERROR_SUCCESS));
    ASSERT_EQ(::MsiViewExecute(view, 0), static_cast<UINT>(ERROR_SUCCESS));
    std::vector<std::pair<std::wstring, std::wstring>> rows;
    MSIHANDLE record = 0;
    while (::MsiViewFetch(view, &record) == ERROR_SUCCESS) {
      wchar_t key[256] = {}, value[256] = {};
      DWORD key_size = 256, value_size = 256;
      ::MsiRecordGetStringW(record, 1, key, &key_size);
      ::MsiRecordGetStringW(record, 2, value, &value_size);
      rows.emplace_back(key, value);
      ::MsiCloseHandle(record);
    }
    ::MsiCloseHandle(view);
    ::MsiCloseHandle(database);
    EXPECT_EQ(rows, (std::vector<std::pair<std::wstring, std::wstring>>{
                        {L"System.AppUserModel.ID", kProgId}}));
  }
}

// The visible windows of the process `process_id`.
std::vector<HWND> VisibleWindows(DWORD process_id) {
  std::pair<DWORD, std::vector<HWND>> search(process_id, {});
  ::EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* found =
            reinterpret_cast<std::pair<DWORD, std::vector<HWND>>*>(context);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner == found->first && ::IsWindowVisible(window)) {
          found->second.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.second;
}

// Wine does not merge HKCU\Software\Classes into HKCR, so `start
// corvane://...` cannot find a per-user scheme here: the test runs the
// registered command line as Windows would, with %1 replaced by the link as
// it comes (the shell does not escape a quote in it), while the installed
// program runs. A link holding quotes becomes several arguments; after the
// registered "--" they are data that reach the running copy, never a switch
// of the host (an obeyed --new-instance would make a second copy with a
// window of its own).
TEST_F(InstallerTest, RegisteredCommandLineReachesTheRunningCopy) {
  if (installed_msi_.empty()) GTEST_SKIP() << "nothing was installed";
  const fs::path folder = InstallFolder();
  const std::wstring exe = (folder / L"corvane.exe").wstring();
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  const fs::path out_path = fs::path(temp) / L"corvane-first-copy.txt";
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE out = ::CreateFileW(out_path.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE) << ::GetLastError();
  std::wstring first_line = L"\"" + exe + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION first = {};
  BOOL started =
      ::CreateProcessW(exe.c_str(), &first_line[0], nullptr, nullptr, TRUE, 0,
                       nullptr, folder.wstring().c_str(), &startup, &first);
  DWORD start_error = ::GetLastError();
  ::CloseHandle(out);
  ASSERT_TRUE(started) << start_error;
  auto first_out = [&] { return ReadFile(out_path); };
  auto wait_for = [&](const std::string& text) {
    for (DWORD waited = 0; waited < kGiveUpMilliseconds; waited += 50) {
      if (first_out().find(text) != std::string::npos) return true;
      if (::WaitForSingleObject(first.hProcess, 50) == WAIT_OBJECT_0) break;
    }
    return first_out().find(text) != std::string::npos;
  };
  EXPECT_TRUE(wait_for("summary shown")) << first_out();
  // The `count`-th line the application printed for a hand-over (from 1),
  // once there; empty when it never came.
  auto handed_over = [&](size_t count) {
    const std::string prefix = "arguments handed over: ";
    for (DWORD waited = 0;; waited += 50) {
      std::vector<std::string> lines;
      std::string text = first_out();
      for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
      }
      if (lines.size() >= count) return lines[count - 1];
      if (waited >= kGiveUpMilliseconds ||
          ::WaitForSingleObject(first.hProcess, 50) == WAIT_OBJECT_0) {
        return std::string();
      }
    }
  };

  const std::wstring registered =
      ClassText(L"corvane\\shell\\open\\command", nullptr);
  struct Case {
    const wchar_t* link;
    const char* handed_over;  // What the running copy's application prints.
  };
  const Case kCases[] = {
      {L"corvane://example/path",
       "arguments handed over: [\"--\", \"corvane://example/path\"]"},
      {L"corvane://example/x\" --new-instance \"",
       "arguments handed over: [\"--\", \"corvane://example/x\", "
       "\"--new-instance\", \"\"]"},
  };
  size_t count = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(fs::path(c.link).u8string());
    // As the shell does for a link: the verb's command with the link for %1.
    std::wstring command = registered;
    size_t at = command.find(L"%1");
    ASSERT_NE(at, std::wstring::npos) << fs::path(command).u8string();
    command.replace(at, 2, c.link);
    PROCESS_INFORMATION second = {};
    STARTUPINFOW second_startup = {};
    second_startup.cb = sizeof(second_startup);
    ASSERT_TRUE(::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE,
                                 0, nullptr, nullptr, &second_startup, &second))
        << ::GetLastError();
    // It ends without a window; one shown is a second copy.
    bool ended = false;
    size_t windows = 0;
    for (DWORD waited = 0; waited < kGiveUpMilliseconds && !ended && !windows;
         waited += 50) {
      ended = ::WaitForSingleObject(second.hProcess, 50) == WAIT_OBJECT_0;
      windows = VisibleWindows(second.dwProcessId).size();
    }
    DWORD second_exit = ~0u;
    if (ended) {
      ::GetExitCodeProcess(second.hProcess, &second_exit);
    } else {
      ::TerminateProcess(second.hProcess, 99);
      ::WaitForSingleObject(second.hProcess, kGiveUpMilliseconds);
    }
    ::CloseHandle(second.hThread);
    ::CloseHandle(second.hProcess);
    EXPECT_EQ(windows, 0u) << "the link started a copy with a window";
    EXPECT_TRUE(ended) << "the start with the link did not end";
    EXPECT_EQ(second_exit, 0u);
    if (ended) {
      EXPECT_EQ(handed_over(++count), c.handed_over) << first_out();
    }
  }
  EXPECT_EQ(VisibleWindows(first.dwProcessId).size(), 1u);

  // Closed as a user closes it.
  std::vector<HWND> windows = VisibleWindows(first.dwProcessId);
  EXPECT_FALSE(windows.empty());
  for (HWND window : windows) ::PostMessageW(window, WM_CLOSE, 0, 0);
  DWORD first_exit = ~0u;
  if (::WaitForSingleObject(first.hProcess, kGiveUpMilliseconds) ==
      WAIT_OBJECT_0) {
    ::GetExitCodeProcess(first.hProcess, &first_exit);
  } else {
    ::TerminateProcess(first.hProcess, 99);
  }
  ::CloseHandle(first.hThread);
  ::CloseHandle(first.hProcess);
  EXPECT_EQ(first_exit, 0u) << first_out();
}

TEST_F(InstallerTest, InstalledProgramStartsAndClosesAfterItsFirstFrame) {
  if (installed_msi_.empty()) GTEST_SKIP() << "nothing was installed";
  fs::path folder = InstallFolder();
  std::wstring exe = (folder / L"corvane.exe").wstring();
  // The application closes the window itself once its first frame is shown.
  std::wstring command_line = L"\"" + exe + L"\" --close-after-first-frame";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(::CreateProcessW(exe.c_str(), &command_line[0], nullptr, nullptr,
                               FALSE, 0, nullptr, folder.wstring().c_str(),
                               &startup, &process))
      << ::GetLastError();
  DWORD exit_code = ~0u;
  bool ended = ::WaitForSingleObject(process.hProcess, kGiveUpMilliseconds) ==
               WAIT_OBJECT_0;
  if (ended) {
    ::GetExitCodeProcess(process.hProcess, &exit_code);
  } else {
    ::TerminateProcess(process.hProcess, 99);
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ASSERT_TRUE(ended) << "corvane.exe did not close after its first frame";
  EXPECT_EQ(exit_code, 0u);
}

TEST_F(InstallerTest, StartMenuShortcutPointsAtTheProgramWithItsIcon) {
  if (installed_msi_.empty()) GTEST_SKIP() << "nothing was installed";
  ASSERT_TRUE(fs::exists(ShortcutPath())) << ShortcutPath();
  Shortcut shortcut = ReadShortcut(ShortcutPath());
  ASSERT_TRUE(SUCCEEDED(shortcut.loaded)) << std::hex << shortcut.loaded;
  EXPECT_TRUE(
      SamePath(shortcut.target, (InstallFolder() / L"corvane.exe").wstring()))
      << fs::path(shortcut.target);
  EXPECT_TRUE(SamePath(shortcut.working_directory, InstallFolder().wstring()))
      << fs::path(shortcut.working_directory);
  ASSERT_FALSE(shortcut.icon.empty());
  EXPECT_TRUE(ReadFile(shortcut.icon) == ReadFile(Args().icon))
      << fs::path(shortcut.icon) << " is not the application icon";
}

TEST_F(InstallerTest, UninstallEntryShowsIconPublisherAndVersion) {
  if (installed_msi_.empty()) GTEST_SKIP() << "nothing was installed";
  std::vector<UninstallEntry> entries = UninstallEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].publisher, kPublisher);
  EXPECT_EQ(entries[0].version, VersionText(CORVANE_VERSION_BUILD));

  // The list of installed apps shows the product's icon: DisplayIcon where
  // Windows writes it, else the icon the package published.
  std::vector<std::wstring> products = RelatedProducts();
  ASSERT_EQ(products.size(), 1u);
  EXPECT_EQ(products[0], entries[0].key);
  std::wstring icon = entries[0].icon;
  if (icon.empty())
    icon = ProductInfo(products[0], INSTALLPROPERTY_PRODUCTICON);
  ASSERT_FALSE(icon.empty());
  EXPECT_TRUE(ReadFile(icon) == ReadFile(Args().icon))
      << fs::path(icon) << " is not the application icon";
}

TEST_F(InstallerTest, NewerBuildReplacesTheOlderInPlace) {
  if (installed_msi_ != Args().older_msi) {
    GTEST_SKIP() << "the older build was not installed";
  }
  ASSERT_EQ(Msiexec(L"/i \"" + Args().newer_msi.wstring() + L"\"",
                    LogPath(L"upgrade")),
            0u)
      << LogTail(LogPath(L"upgrade"));
  installed_msi_ = Args().newer_msi;
  // The newer build's files only: changed ones replaced, new ones added,
  // the ones it no longer has gone.
  ExpectSameFiles(InstallFolder(), Args().newer_bundle);
  EXPECT_EQ(RelatedProducts().size(), 1u);
  std::vector<UninstallEntry> entries = UninstallEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].version, VersionText(CORVANE_VERSION_BUILD + 1));
  EXPECT_TRUE(fs::exists(ShortcutPath()));
  // The newer build's registrations, its added scheme and file types too.
  ExpectRegistered(kNewerSchemes, kNewerFileTypes);
}

TEST_F(InstallerTest, OlderBuildOverTheNewerIsRefusedAndChangesNothing) {
  if (installed_msi_ != Args().newer_msi ||
      Args().newer_msi == Args().older_msi) {
    GTEST_SKIP() << "the newer build was not installed";
  }
  // The two differ in the build number alone, which Windows Installer's own
  // version comparison leaves out.
  DWORD code = Msiexec(L"/i \"" + Args().older_msi.wstring() + L"\"",
                       LogPath(L"downgrade"));
  EXPECT_EQ(code, static_cast<DWORD>(ERROR_INSTALL_FAILURE))
      << LogTail(LogPath(L"downgrade"));
  ExpectSameFiles(InstallFolder(), Args().newer_bundle);
  EXPECT_EQ(RelatedProducts().size(), 1u);
  std::vector<UninstallEntry> entries = UninstallEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].version, VersionText(CORVANE_VERSION_BUILD + 1));
}

TEST_F(InstallerTest, UninstallRemovesFilesShortcutAndEntryButKeepsHeartbeats) {
  if (installed_msi_.empty()) GTEST_SKIP() << "nothing was installed";
  // The user's data: a heartbeat file as the application writes them.
  fs::create_directories(HeartbeatFolder());
  {
    std::ofstream out(HeartbeatFolder() / L"heartbeats-test-app-1",
                      std::ios::binary);
    out << "made-up heartbeat records of test-app-1";
    ASSERT_TRUE(out.flush()) << "could not write the heartbeat file";
  }
  std::map<std::string, std::string> user_data = Files(HeartbeatFolder());

  ASSERT_EQ(Msiexec(L"/x \"" + installed_msi_.wstring() + L"\"",
                    LogPath(L"uninstall")),
            0u)
      << LogTail(LogPath(L"uninstall"));
  installed_msi_.clear();
  EXPECT_FALSE(fs::exists(InstallFolder()));
  EXPECT_FALSE(fs::exists(ShortcutPath()));
  EXPECT_TRUE(UninstallEntries().empty());
  EXPECT_TRUE(RelatedProducts().empty());
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\corvane"));
  for (const std::wstring& key : kAllClassKeys) {
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, (kClasses + key).c_str()))
        << fs::path(key).u8string() << " is still registered";
  }
  EXPECT_EQ(Files(HeartbeatFolder()), user_data);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The paths are read from the wide command line: they may hold any
  // character.
  std::map<std::wstring, fs::path*> options = {
      {L"--older-msi=", &Args().older_msi},
      {L"--older-bundle=", &Args().older_bundle},
      {L"--newer-msi=", &Args().newer_msi},
      {L"--newer-bundle=", &Args().newer_bundle},
      {L"--icon=", &Args().icon},
  };
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 1; i < count; ++i) {
    std::wstring argument = arguments[i];
    if (argument.rfind(L"--gtest_", 0) == 0) continue;
    bool known = false;
    for (auto& option : options) {
      if (argument.rfind(option.first, 0) == 0) {
        *option.second = argument.substr(option.first.size());
        known = true;
      }
    }
    if (!known) {
      fprintf(stderr, "installer_test: unknown argument %ls\n",
              argument.c_str());
      return 2;
    }
  }
  ::LocalFree(arguments);
  for (auto& option : options) {
    if (option.second->empty()) {
      fprintf(stderr, "installer_test: %ls is missing\n", option.first.c_str());
      return 2;
    }
  }
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int result = RUN_ALL_TESTS();
  ::CoUninitialize();
  return result;
}
