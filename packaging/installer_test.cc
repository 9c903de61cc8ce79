// Installs, runs, upgrades and removes the corvane installer with the
// system's msiexec, as a user would, and checks what each step leaves on the
// machine. installer_test.sh runs this program in a fresh Wine prefix of its
// own: the cases are the steps of one scenario and run in the order below
// (never shuffled), each on what the one before left; a step whose
// precondition failed is skipped, not failed.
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
