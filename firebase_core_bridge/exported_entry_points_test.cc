// corvane.exe's exported Firebase entry points, seen from outside: their
// names in the executable's export table, and a plugin library that links
// against the executable's import library and registers itself while the
// stand-in application talks to the bridge.
#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "firebase_core_bridge/host_api_codec.h"
#include "firebase_core_bridge/messages.h"
#include "gtest/gtest.h"

namespace firebase_core_windows {
namespace {

namespace fs = std::filesystem;
using flutter::CustomValue;
using flutter::EncodableValue;
using flutter::EncodableValueList;
using flutter::EncodableValueMap;

// Only a hung child takes this long.
constexpr DWORD kGiveUpMilliseconds = 60000;

// This program lives in <tree>/firebase_core_bridge.
fs::path TreeDirectory() {
  wchar_t path[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  // The first parent_path drops the program's file name, the second its folder, which leaves
  // <tree>.
  return fs::path(std::wstring(path, length)).parent_path().parent_path();
}

fs::path BundleDirectory() { return TreeDirectory() / L"bundle"; }

fs::path FirebasePluginDirectory() {
  return TreeDirectory() / L"standins" / L"firebase_plugin";
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : bytes) {
    // The high half comes first, and a small byte still gives two digits: 10 becomes "0a".
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

std::string EncodedHex(const EncodableValue& value) {
  return Hex(*HostApiCodec().Encode(value));
}

// Splits at '\n' and drops every '\r', so "a\r\nb" gives "a" and "b". A blank line comes back as
// an empty string, and a last line without a newline is kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The bundle in a fresh temporary folder, with the exchange application as
// data/app.so and the test plugin library beside corvane.exe.
class ExchangeBundle {
 public:
  // The folder name holds only the process id, so one process may have just one of these alive at
  // a time: a second would delete the first one's files.
  ExchangeBundle() {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    directory_ = fs::path(temp) / (L"corvane_exports_" +
                                   std::to_wstring(::GetCurrentProcessId()));
    // Process ids are reused, so an earlier run may have left a folder of this name.
    fs::remove_all(directory_);
    fs::copy(BundleDirectory(), directory_, fs::copy_options::recursive);
    fs::copy_file(FirebasePluginDirectory() / L"firebase_exchange_app.dll",
                  directory_ / L"data" / L"app.so",
                  fs::copy_options::overwrite_existing);
    // Without overwrite_existing this throws if the bundle already has a file of that name.
    fs::copy_file(FirebasePluginDirectory() / L"test_firebase_plugin.dll",
                  directory_ / L"test_firebase_plugin.dll");
  }
  ~ExchangeBundle() {
    // With an error_code, a file that cannot be removed does not throw out of the destructor.
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  const fs::path& directory() const { return directory_; }

 private:
  fs::path directory_;
};

// Runs corvane.exe in |directory| to its end; false if it could not be
// started or did not end in time. Its standard output goes to |out|.
bool RunCorvane(const fs::path& directory, std::string* out, DWORD* exit_code) {
  // TRUE makes both pipe ends inheritable. The read end is taken out again below, so the child
  // gets only the write end.
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe failed, error " << ::GetLastError();
    return false;
  }
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  // Error output shares the pipe, so the failure messages that print |out| show it too.
  startup.hStdError = write_end;
  PROCESS_INFORMATION process = {};
  std::wstring exe = (directory / L"corvane.exe").wstring();
  // Quoted because the path may contain spaces. CreateProcessW may write to this buffer, so it has
  // to be a modifiable string.
  std::wstring command_line = L"\"" + exe + L"\"";
  BOOL started = ::CreateProcessW(
      exe.c_str(), &command_line[0], nullptr, nullptr, TRUE, 0, nullptr,
      directory.wstring().c_str(), &startup, &process);
  // Read before CloseHandle, which could replace the error code.
  DWORD start_error = ::GetLastError();
  ::CloseHandle(write_end);
  if (!started) {
    ::CloseHandle(read_end);
    ADD_FAILURE() << "CreateProcessW failed, error " << start_error;
    return false;
  }
  // Drains the pipe while the child runs; otherwise a child that filled it would block in its
  // write and never end. ReadFile fails once the last write handle is closed, which is why this
  // process has already closed its own.
  std::thread reader([read_end, out] {
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(read_end, buffer, sizeof(buffer), &read, nullptr) &&
           read > 0) {
      out->append(buffer, read);
    }
  });
  bool ended = ::WaitForSingleObject(process.hProcess, kGiveUpMilliseconds) ==
               WAIT_OBJECT_0;
  // Ending the child also closes its end of the pipe, which lets the reader finish.
  if (!ended) ::TerminateProcess(process.hProcess, 99);
  // Must come before read_end is closed and before the caller looks at |out|, since the thread
  // uses both.
  reader.join();
  ::GetExitCodeProcess(process.hProcess, exit_code);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  ::CloseHandle(read_end);
  return ended;
}

TEST(ExportedEntryPointsTest, ExportedUnderTheirDecoratedNamesOnly) {
  const std::wstring exe = (BundleDirectory() / L"corvane.exe").wstring();
  // The flag maps the executable without loading its imports or running its entry point; the
  // lookups need only the export table.
  HMODULE module =
      ::LoadLibraryExW(exe.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(module, nullptr)
      << "LoadLibraryExW failed, error " << ::GetLastError();
  // Itanium C++ ABI names: the number gives the length of the identifier after it, 43 and 29 here.
  // The parameter types follow, so changing a parameter changes the exported name and this list
  // with it.
  const char* kDecorated[] = {
      "_Z43FirebaseCorePluginCApiRegisterWithRegistrarP29FlutterDesktopPlugin"
      "Registrar",
      "_Z29RegisterFlutterFirebasePluginRKNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEEP21FlutterFirebasePlugin",
  };
  for (const char* name : kDecorated) {
    EXPECT_NE(::GetProcAddress(module, name), nullptr)
        << name << ", error " << ::GetLastError();
  }
  // An extern "C" declaration would export these plain names.
  for (const char* name : {"FirebaseCorePluginCApiRegisterWithRegistrar",
                           "RegisterFlutterFirebasePlugin"}) {
    EXPECT_EQ(::GetProcAddress(module, name), nullptr) << name;
  }
  ::FreeLibrary(module);
}

TEST(ExportedEntryPointsTest, PluginLibraryRegistersThroughTheExecutable) {
  ExchangeBundle bundle;
  std::string out;
  DWORD exit_code = 0;
  ASSERT_TRUE(RunCorvane(bundle.directory(), &out, &exit_code)) << out;
  EXPECT_EQ(exit_code, 0u) << out;

  // The library registered two plugins under one name: the second stands.
  // It counts the core's re-initialisations.
  auto describe = [](int32_t reinitialized) {
    EncodableValueMap values;
    values[EncodableValue("test-plugin-1")] = EncodableValue(EncodableValueMap{
        {EncodableValue("id"), EncodableValue("second")},
        {EncodableValue("reinitialized"), EncodableValue(reinitialized)}});
    return EncodableValue(CustomValue(CoreInitializeResponse(
        "test-app-1",
        CoreFirebaseOptions("test-api-key-1", "1:123:windows:test", "123",
                            "test-project-1"),
        values)));
  };
  auto list = [](EncodableValueList elements) {
    return EncodableValue(std::move(elements));
  };
  // A successful reply is a list of one element. For initializeCore that element is itself the
  // list of apps, hence the double nesting; an error reply holds code, message and details. The
  // first initializeCore only marks the core as initialized, so the count stays 0; the second
  // calls OnCoreReinitialized and gives 1.
  const std::vector<std::string> expected = {
      "initializeApp " + EncodedHex(list({describe(0)})),
      "initializeCore " + EncodedHex(list({list({describe(0)})})),
      "initializeCore " + EncodedHex(list({list({describe(1)})})),
      "optionsFromResource " +
          EncodedHex(
              list({EncodableValue("unsupported"),
                    EncodableValue("Firebase options from resources are not "
                                   "available on this platform; pass the "
                                   "options to initializeApp."),
                    EncodableValue()})),
      "done",
  };
  // The app core's own log lines may come in between.
  std::vector<std::string> report;
  for (const std::string& line : Lines(out)) {
    for (const char* prefix : {"initializeApp ", "initializeCore ",
                               "optionsFromResource ", "done", "error "}) {
      // Matches at the start of the line only. Lines with "error " are collected although none is
      // expected, so that one makes the comparison fail.
      if (line.rfind(prefix, 0) == 0) report.push_back(line);
    }
  }
  EXPECT_EQ(report, expected) << out;
}

}  // namespace
}  // namespace firebase_core_windows
