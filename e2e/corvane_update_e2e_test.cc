// An installed build updates itself, under Wine, in a prefix of its own
// (packaging/installer_test.sh): the older package is installed with
// msiexec, started with a feed of the test's own on 127.0.0.1 (the
// packages are made here, with settings that name that feed), and it finds,
// downloads, checks and installs the newer build, restarts, and the newer
// build runs; the heartbeat files and other local data are still there.
// Then an install that Windows Installer refuses (a correctly signed
// package of an older build, offered as a newer one) leaves the newer build
// in place and working, and its next start says so.
//
// Every other refused case runs at the component level, in one process
// (updates/updater_windows_test.cc), to keep the suite's time.
//
// Arguments (Windows paths):
//   --older-bundle=  the tree's bundle
//   --newer-bundle=  the same with the next build number's corvane.exe
//   --make-msi=      packaging/make_msi.sh
//   --icon=          the application icon
#include <windows.h>

#include <msi.h>
#include <shlobj.h>
#include <sodium.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "shell/http_server_for_test.h"
#include "shell/resources/version.h"
#include "updates/feed_server_for_test.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr wchar_t kUpgradeCode[] = L"{3DD6882E-1CC5-4617-BF2F-99351D1A7A27}";
constexpr DWORD kGiveUpMilliseconds = 180000;

struct Arguments {
  fs::path older_bundle, newer_bundle, make_msi, icon;
};
Arguments& Args() {
  static Arguments arguments;
  return arguments;
}

std::string Version(int build) {
  return std::to_string(CORVANE_VERSION_MAJOR) + "." +
         std::to_string(CORVANE_VERSION_MINOR) + "." +
         std::to_string(CORVANE_VERSION_PATCH) + "." + std::to_string(build);
}

fs::path LocalAppData() {
  PWSTR path = nullptr;
  fs::path folder;
  if (SUCCEEDED(
          ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) {
    folder = path;
  }
  ::CoTaskMemFree(path);
  return folder;
}

fs::path InstallFolder() { return LocalAppData() / L"Programs" / L"corvane"; }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).generic_u8string()] =
          ReadFile(entry.path());
    }
  }
  return files;
}

std::string Base64(const std::string& bytes) {
  std::string text(
      sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL),
      '\0');
  sodium_bin2base64(&text[0], text.size(),
                    reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);
  return text;
}

// Runs `command_line` and waits; the exit code, or ~0 (with a failure).
DWORD RunProgram(const fs::path& program, std::wstring command_line,
                 const fs::path& folder = fs::path()) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(program.wstring().c_str(), &command_line[0], nullptr,
                        nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.wstring().c_str(),
                        &startup, &process)) {
    ADD_FAILURE() << "CreateProcessW failed: " << ::GetLastError();
    return ~0u;
  }
  DWORD code = ~0u;
  if (::WaitForSingleObject(process.hProcess, kGiveUpMilliseconds) ==
      WAIT_OBJECT_0) {
    ::GetExitCodeProcess(process.hProcess, &code);
  } else {
    ADD_FAILURE() << "the process did not end";
    ::TerminateProcess(process.hProcess, 99);
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return code;
}

DWORD Msiexec(const std::wstring& arguments) {
  wchar_t system[MAX_PATH];
  ::GetSystemDirectoryW(system, MAX_PATH);
  fs::path msiexec = fs::path(system) / L"msiexec.exe";
  return RunProgram(msiexec, L"msiexec.exe " + arguments + L" /qn");
}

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

std::vector<std::string> Lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream text(ReadFile(path));
  std::string line;
  while (std::getline(text, line)) {
    if (line.rfind("host version", 0) == 0 || line.rfind("update", 0) == 0) {
      lines.push_back(line);
    }
  }
  return lines;
}

// Waits until the report holds `count` lines of ours.
std::vector<std::string> WaitForLines(const fs::path& path, size_t count) {
  for (DWORD waited = 0; waited < kGiveUpMilliseconds; waited += 100) {
    std::vector<std::string> lines = Lines(path);
    if (lines.size() >= count) return lines;
    ::Sleep(100);
  }
  return Lines(path);
}

class UpdateE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    ASSERT_TRUE(server_.started()) << server_.start_error();
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(&public_key_[0]),
                        reinterpret_cast<unsigned char*>(&secret_key_[0]));
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    work_ = fs::path(temp) / L"corvane-update-e2e";
    fs::remove_all(work_);
    fs::create_directories(work_);
  }

  // The package of `bundle` as `version`, its settings naming the test's
  // feed and key.
  fs::path MakePackage(const fs::path& bundle, const std::string& version) {
    fs::path copy = work_ / fs::u8path("bundle-" + version);
    fs::copy(bundle, copy, fs::copy_options::recursive);
    std::ofstream(copy / L"update-settings.txt", std::ios::binary)
        << "feed_url=" << server_.Url("/files/appcast.xml") << "\n"
        << "public_key=" << Base64(public_key_) << "\n";
    bundles_[version] = copy;
    fs::path msi = work_ / fs::u8path("corvane-" + version + "-x64.msi");
    std::wstring command_line =
        L"/bin/bash \"" +
        fs::u8path(UnixPathForTest(Args().make_msi)).wstring() + L"\" \"" +
        fs::u8path(UnixPathForTest(copy)).wstring() + L"\" " +
        fs::u8path(version).wstring() + L" \"" +
        fs::u8path(UnixPathForTest(Args().icon)).wstring() + L"\" \"" +
        fs::u8path(UnixPathForTest(msi)).wstring() + L"\"";
    // Wine gives no process object to wait for with a Unix program: the
    // script renames the finished package into place, so wait for it.
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    EXPECT_TRUE(::CreateProcessW(L"Z:\\bin\\bash", &command_line[0], nullptr,
                                 nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &process))
        << "cannot start /bin/bash, error " << ::GetLastError();
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    for (DWORD waited = 0; !fs::exists(msi) && waited < kGiveUpMilliseconds;
         waited += 100) {
      ::Sleep(100);
    }
    EXPECT_TRUE(fs::exists(msi)) << "make_msi.sh made no " << msi;
    return msi;
  }

  // Serves `msi` as the feed's one item, of `version`.
  void Offer(const fs::path& msi, const std::string& version) {
    std::string package = ReadFile(msi);
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(
        reinterpret_cast<unsigned char*>(&signature[0]), nullptr,
        reinterpret_cast<const unsigned char*>(package.data()), package.size(),
        reinterpret_cast<const unsigned char*>(secret_key_.data()));
    std::string name = "corvane-" + version + "-x64.msi";
    server_.Put(name, package);
    server_.Put(
        "appcast.xml",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\" "
        "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/"
        "sparkle\"><channel><item><sparkle:version>" +
            version + "</sparkle:version><enclosure url=\"" +
            server_.Url("/files/" + name) + "\" length=\"" +
            std::to_string(package.size()) +
            "\" type=\"application/octet-stream\" sparkle:os=\"windows\" "
            "sparkle:edSignature=\"" +
            Base64(signature) + "\"/></item></channel></rss>");
  }

  // Starts the installed build with the update levers; waits for it to end.
  void StartInstalled(const fs::path& report) {
    fs::path exe = InstallFolder() / L"corvane.exe";
    std::wstring command_line = L"\"" + exe.wstring() +
                                L"\" --update=install-restart "
                                L"--close-after-first-frame --report-file=\"" +
                                report.wstring() + L"\"";
    EXPECT_EQ(RunProgram(exe, command_line, InstallFolder()), 0u);
  }

  FeedServerForTest server_;
  std::string public_key_ = std::string(crypto_sign_PUBLICKEYBYTES, '\0');
  std::string secret_key_ = std::string(crypto_sign_SECRETKEYBYTES, '\0');
  fs::path work_;
  std::map<std::string, fs::path> bundles_;
};

TEST_F(UpdateE2eTest, InstalledBuildUpdatesItselfAndRestartsWithNothingLost) {
  const std::string older = Version(CORVANE_VERSION_BUILD);
  const std::string newer = Version(CORVANE_VERSION_BUILD + 1);
  const std::string unreal = Version(CORVANE_VERSION_BUILD + 2);
  fs::path older_msi = MakePackage(Args().older_bundle, older);
  fs::path newer_msi = MakePackage(Args().newer_bundle, newer);
  ASSERT_EQ(Msiexec(L"/i \"" + older_msi.wstring() + L"\""), 0u);

  // What the user's local data holds, which no update may touch.
  fs::path heartbeats = LocalAppData() / L"firebase-heartbeat";
  fs::create_directories(heartbeats);
  std::ofstream(heartbeats / L"heartbeats-test-app-1", std::ios::binary)
      << "made-up heartbeat record";
  std::map<std::string, std::string> user_data = Files(heartbeats);
  // Every file there before is there after, unchanged; the application
  // adds its own.
  auto kept = [&heartbeats, &user_data] {
    std::map<std::string, std::string> now = Files(heartbeats);
    for (const auto& [name, content] : user_data) {
      auto found = now.find(name);
      if (found == now.end() || found->second != content) return false;
    }
    return true;
  };

  Offer(newer_msi, newer);
  fs::path report = work_ / L"report.txt";
  StartInstalled(report);
  // The older build's lines, then the restarted newer build's.
  std::vector<std::string> lines = WaitForLines(report, 8);
  EXPECT_THAT(lines,
              ::testing::ElementsAre(
                  "host version: " + older, "update last result: none",
                  "update available: " + newer, "update downloaded: " + newer,
                  "update installing (restart)", "host version: " + newer,
                  "update last result: installed " + newer, "update: none"))
      << ReadFile(report);
  // Give the restarted build the time to close.
  ::Sleep(2000);
  std::map<std::string, std::string> installed = Files(InstallFolder());
  EXPECT_TRUE(installed == Files(bundles_[newer]))
      << "the install folder does not hold the newer build";
  EXPECT_EQ(RelatedProducts().size(), 1u);
  EXPECT_TRUE(kept()) << "the heartbeat files changed";
  // The checked package went once installed.
  EXPECT_FALSE(fs::exists(LocalAppData() / L"corvane" / L"updates" /
                          fs::u8path("corvane-" + newer + "-x64.msi")));

  // A signed package that Windows Installer refuses: the older build,
  // offered as a newer one. The newer build stays and says so.
  Offer(older_msi, unreal);
  fs::path second = work_ / L"report-2.txt";
  StartInstalled(second);
  // Before the relaunch step starts it again: the restarted build must not
  // be offered the same package once more.
  server_.Put("appcast.xml",
              "<rss version=\"2.0\"><channel><title>none</title></channel>"
              "</rss>");
  lines = WaitForLines(second, 8);
  ASSERT_GE(lines.size(), 8u) << ReadFile(second);
  EXPECT_EQ(lines[0], "host version: " + newer);
  EXPECT_EQ(lines[2], "update available: " + unreal);
  EXPECT_EQ(lines[4], "update installing (restart)");
  EXPECT_EQ(lines[5], "host version: " + newer);
  EXPECT_THAT(lines[6], HasSubstr("update last result: failed " + unreal));
  EXPECT_THAT(lines[6], HasSubstr("1603"));
  ::Sleep(2000);
  EXPECT_TRUE(Files(InstallFolder()) == installed)
      << "a refused install changed the install folder";
  EXPECT_EQ(RelatedProducts().size(), 1u);
  EXPECT_TRUE(kept()) << "the heartbeat files changed";

  EXPECT_EQ(Msiexec(L"/x \"" + newer_msi.wstring() + L"\""), 0u);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::pair<const wchar_t*, fs::path*> options[] = {
      {L"--older-bundle=", &Args().older_bundle},
      {L"--newer-bundle=", &Args().newer_bundle},
      {L"--make-msi=", &Args().make_msi},
      {L"--icon=", &Args().icon},
  };
  for (int i = 1; i < argc; ++i) {
    std::wstring argument = argv[i];
    for (const auto& [prefix, target] : options) {
      if (argument.rfind(prefix, 0) == 0) {
        *target = argument.substr(std::wcslen(prefix));
      }
    }
  }
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  return RUN_ALL_TESTS();
}
