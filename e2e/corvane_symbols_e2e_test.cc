// A crash in a plugin that is not ours, read back as a team reads a user's
// dump. A made-up Flutter build (test-project-1) holds the stand-in engine,
// plugins and application, with window_manager_plugin.dll replaced by
// foreign_plugin_for_test.c as built by another toolchain (clang and
// lld-link, MSVC target), whose PDB stays in the build's tree as Flutter
// leaves it, and the DLL it ships, which has no debug information at all
// and calls back into it. packaging/package.sh packages it; the package's
// corvane.exe crashes under Wine when it registers that plugin;
// scripts/symbolize (run on the Linux side) reads the dump:
//   - with the package's symbols archive alone: the plugin's frames by its
//     PDB's names, the helper's by its exports, then corvane.exe's down to
//     wWinMain, with file and line as the files are in the checkout;
//   - with a relative --tree;
//   - with archives whose member for corvane.exe expands far beyond its
//     module (refused, with a line), or beyond what its entry declares;
//   - with a copy of the dump whose module names hold control characters
//     (printed escaped).
#include <windows.h>

#include <dbghelp.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "e2e/corvane_run_for_test.h"
#include "gtest/gtest.h"
#include "shell/scoped_registry_value.h"

namespace corvane_e2e {
namespace {

constexpr wchar_t kSettingsKey[] = L"Software\\corvane";
constexpr wchar_t kSwitchValue[] = L"CrashDumps";
constexpr DWORD kAccessViolation = 0xC0000005;
constexpr char kForeignPlugin[] = "window_manager_plugin.dll";

// A path of the Linux side as Wine's Z: drive shows it.
fs::path WindowsPath(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return fs::u8path(path);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

bool AnyContains(const std::vector<std::string>& lines,
                 const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

bool AnyMatches(const std::vector<std::string>& lines, const std::string& re) {
  const std::regex pattern(re);
  for (const std::string& line : lines) {
    if (std::regex_search(line, pattern)) return true;
  }
  return false;
}

// The frames of the crashed thread in scripts/symbolize's output.
std::vector<std::string> CrashedThreadFrames(
    const std::vector<std::string>& lines) {
  std::vector<std::string> frames;
  bool in_crashed = false;
  for (const std::string& line : lines) {
    if (line.rfind("thread ", 0) == 0) {
      in_crashed = line.find("(crashed)") != std::string::npos;
    } else if (in_crashed) {
      frames.push_back(line);
    }
  }
  return frames;
}

// The lines a Linux program prints, and its exit code.
int RunUnix(const std::string& program, const std::vector<std::string>& args,
            std::vector<std::string>* lines) {
  std::string output;
  int status = RunUnixProgram(program, args, &output);
  *lines = SplitLines(output);
  return status;
}

// The frame corvane.exe's entry point, with its file as it is in the
// checkout: "shell/main.cc", never "build/shell/main.cc" or an absolute
// path.
constexpr char kEntryFrame[] =
    "^  #[0-9]+ corvane\\.exe  .*wWinMain.*  shell/main\\.cc:[0-9]+$";

class CorvaneSymbolsE2eTest : public ::testing::Test {
 protected:
  // One package and one crash for all the cases: Wine's dbghelp takes
  // about ten seconds per dump.
  static void SetUpTestSuite() {
    crash_dumps_ = new ScopedRegistryValue(kSettingsKey, kSwitchValue);
    folder_ = new RunFolder("symbols");
    error_ = MakePackageAndCrash();
  }

  static void TearDownTestSuite() {
    delete folder_;
    delete crash_dumps_;
  }

  static std::string MakePackageAndCrash() {
    if (!crash_dumps_->Delete()) {
      return "turning dumps on: error " + std::to_string(::GetLastError());
    }
    if (folder_->redirect_status() != ERROR_SUCCESS) {
      return "local folder: error " +
             std::to_string(folder_->redirect_status());
    }
    // The Flutter build: build\windows\x64 with its CMake cache, the release
    // output under runner\Release, the plugin's PDB where its own build left
    // it; and a file named like a PDB beside the DLLs that is none.
    const fs::path build =
        folder_->root() / "test-project-1" / "build" / "windows" / "x64";
    const fs::path release = build / "runner" / "Release";
    const fs::path pdb_folder =
        build / "plugins" / "window_manager" / "Release";
    std::error_code error;
    fs::create_directories(release, error);
    fs::create_directories(pdb_folder, error);
    for (const auto& entry : fs::directory_iterator(BundleDirectory(), error)) {
      if (entry.path().extension() == ".dll") {
        fs::copy_file(entry.path(), release / entry.path().filename(), error);
      }
    }
    fs::copy(BundleDirectory() / "data", release / "data",
             fs::copy_options::recursive, error);
    fs::copy_file(WindowsPath(CORVANE_FOREIGN_DLL), release / kForeignPlugin,
                  fs::copy_options::overwrite_existing, error);
    fs::copy_file(WindowsPath(CORVANE_FOREIGN_HELPER),
                  release / "example_foreign_helper.dll", error);
    fs::copy_file(WindowsPath(CORVANE_FOREIGN_PDB),
                  pdb_folder / "window_manager_plugin.pdb", error);
    if (error) return "laying out the Flutter build: " + error.message();
    if (!WriteFileBytes(build / "CMakeCache.txt",
                        "# made-up cache of test-project-1\n") ||
        !WriteFileBytes(release / "example_app.pdb",
                        "made-up symbols of example_app.exe\n")) {
      return "writing the Flutter build's files failed";
    }

    const fs::path out = folder_->root() / "out";
    fs::create_directories(out, error);
    std::vector<std::string> lines;
    if (RunUnix(CORVANE_PACKAGE_STEPS,
                {CORVANE_TREE, UnixPathForTest(out), "--flutter-build",
                 UnixPathForTest(release)},
                &lines) != 0) {
      return "packaging failed:\n" + Joined(lines);
    }
    const fs::path packages = out / CORVANE_PACKAGE_NAME;
    archive_ = new fs::path(packages / (CORVANE_PACKAGE_NAME "-symbols.zip"));
    // The zip as a user unpacks it.
    const fs::path unpacked = folder_->root() / "unpacked";
    if (RunUnix("/usr/bin/python3",
                {"-c",
                 "import sys, zipfile\n"
                 "zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])\n",
                 UnixPathForTest(packages / (CORVANE_PACKAGE_NAME ".zip")),
                 UnixPathForTest(unpacked)},
                &lines) != 0) {
      return "unpacking the zip failed:\n" + Joined(lines);
    }

    CorvaneRun run(unpacked / "corvane", *folder_, std::vector<std::string>{});
    if (!run.started()) {
      return "start: error " + std::to_string(run.start_error());
    }
    if (!run.WaitForExit()) return "the crashed program still runs";
    if (run.exit_code() != kAccessViolation) {
      return "exit code " + std::to_string(run.exit_code()) + "\n" +
             Joined(run.ErrLines());
    }
    std::vector<fs::path> dumps;
    const fs::path crashes = folder_->local() / "corvane" / "crashes";
    for (const auto& entry : fs::directory_iterator(crashes, error)) {
      dumps.push_back(entry.path());
    }
    if (dumps.size() != 1) {
      return std::to_string(dumps.size()) + " dumps\n" + Joined(run.ErrLines());
    }
    dump_ = new fs::path(dumps[0]);
    run_milliseconds_ = run.run_milliseconds();
    return "";
  }

  void SetUp() override { ASSERT_EQ(error_, ""); }

  // scripts/symbolize DUMP [options], from the Linux side.
  static int Symbolize(const fs::path& dump, std::vector<std::string> options,
                       std::vector<std::string>* lines) {
    options.insert(options.begin(), UnixPathForTest(dump));
    return RunUnix(CORVANE_SYMBOLIZE, options, lines);
  }

  // A folder with nothing in it: a --tree that holds no images.
  static std::string EmptyTree() {
    fs::create_directories(folder_->root() / "empty");
    return UnixPathForTest(folder_->root() / "empty");
  }

  static ScopedRegistryValue* crash_dumps_;
  static RunFolder* folder_;
  static std::string error_;
  static fs::path* archive_;
  static fs::path* dump_;
  static ULONGLONG run_milliseconds_;
};

ScopedRegistryValue* CorvaneSymbolsE2eTest::crash_dumps_ = nullptr;
RunFolder* CorvaneSymbolsE2eTest::folder_ = nullptr;
std::string CorvaneSymbolsE2eTest::error_;
fs::path* CorvaneSymbolsE2eTest::archive_ = nullptr;
fs::path* CorvaneSymbolsE2eTest::dump_ = nullptr;
ULONGLONG CorvaneSymbolsE2eTest::run_milliseconds_ = 0;

// Every image of the package under its key, the plugin's PDB from the
// build's tree under the GUID and age of its DLL, and nothing that is no
// PDB of an image.
TEST_F(CorvaneSymbolsE2eTest, ArchiveHoldsEveryImageAndThePluginsPdb) {
  std::vector<std::string> members;
  ASSERT_EQ(
      RunUnix("/usr/bin/python3",
              {"-c",
               "import sys, zipfile\n"
               "print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))",
               UnixPathForTest(*archive_)},
              &members),
      0)
      << Joined(members);
  for (const char* name :
       {"corvane.exe", "flutter_windows.dll", "app.so", "printing_plugin.dll",
        kForeignPlugin, "window_manager_plugin.pdb"}) {
    const std::string escaped_name =
        std::regex_replace(std::string(name), std::regex("\\."), "\\.");
    EXPECT_TRUE(AnyMatches(
        members, "^" + escaped_name + "/[0-9A-F]{33,40}/" + escaped_name + "$"))
        << name << "\n"
        << Joined(members);
  }
  // The DLL and its PDB share the key.
  std::smatch dll, pdb;
  const std::string all = Joined(members);
  ASSERT_TRUE(std::regex_search(
      all, dll, std::regex("window_manager_plugin\\.dll/([0-9A-F]+)/")));
  ASSERT_TRUE(std::regex_search(
      all, pdb, std::regex("window_manager_plugin\\.pdb/([0-9A-F]+)/")));
  EXPECT_EQ(dll[1], pdb[1]);
  EXPECT_FALSE(AnyContains(members, "example_app")) << all;
  // The helper has no CodeView record: its key is its header's time stamp
  // (eight digits) and size.
  EXPECT_TRUE(AnyMatches(members,
                         "^example_foreign_helper\\.dll/[0-9A-F]{8}[0-9a-f]+/"
                         "example_foreign_helper\\.dll$"))
      << all;
}

TEST_F(CorvaneSymbolsE2eTest, PluginCrashReadsFromThePackageArchiveAlone) {
  std::vector<std::string> lines;
  ASSERT_EQ(
      Symbolize(*dump_, {UnixPathForTest(*archive_), "--tree", EmptyTree()},
                &lines),
      0)
      << Joined(lines);
  std::vector<std::string> frames = CrashedThreadFrames(lines);
  ASSERT_FALSE(frames.empty()) << Joined(lines);
  // The plugin's own frames by its PDB's names, the crash first.
  EXPECT_TRUE(std::regex_search(
      frames[0], std::regex("^  #0 window_manager_plugin\\.dll  WriteThrough  "
                            ".*foreign_plugin_for_test\\.c:[0-9]+$")))
      << Joined(lines);
  // The helper's frame by its export, then the plugin's caller.
  ASSERT_GE(frames.size(), 3u) << Joined(lines);
  EXPECT_TRUE(std::regex_search(
      frames[1], std::regex("^  #1 example_foreign_helper\\.dll\\+0x[0-9a-f]+  "
                            "ExampleHelperCall$")))
      << Joined(lines);
  EXPECT_TRUE(std::regex_search(
      frames[2],
      std::regex("^  #2 window_manager_plugin\\.dll  "
                 "HandleRegistration  .*foreign_plugin_for_test\\.c:[0-9]+$")))
      << Joined(lines);
  // Then corvane.exe's, down to its entry point, with file and line.
  EXPECT_TRUE(AnyMatches(frames,
                         "^  #[0-9]+ corvane\\.exe  RegisterAppPlugins  "
                         "shell/plugin_registrant\\.cc:[0-9]+$"))
      << Joined(lines);
  EXPECT_TRUE(AnyMatches(frames, kEntryFrame)) << Joined(lines);
  // Each file of ours is named as it is in the checkout.
  const std::regex ours("^  #[0-9]+ corvane\\.exe  .*  ([^ ]+):[0-9]+$");
  for (const std::string& frame : frames) {
    std::smatch match;
    if (!std::regex_search(frame, match, ours)) continue;
    EXPECT_TRUE(fs::exists(
        WindowsPath(std::string(CORVANE_SOURCE_DIR) + "/" + match[1].str())))
        << frame;
  }
  std::printf(
      "fault | a crash in a plugin of another toolchain | exit 0x%08lX "
      "after %llu ms | one dump of %llu KiB; scripts/symbolize with the "
      "package's archive alone: %zu frames, the plugin's by its PDB, down "
      "to wWinMain\n",
      kAccessViolation, run_milliseconds_,
      static_cast<unsigned long long>(fs::file_size(*dump_) / 1024),
      frames.size());
}

// A --tree relative to the folder symbolize runs in finds the tree's
// images: the built foreign plugin and its PDB among them.
TEST_F(CorvaneSymbolsE2eTest, RelativeTreeReadsTheTreesImages) {
  const fs::path tree = WindowsPath(CORVANE_TREE);
  std::vector<std::string> lines;
  ASSERT_EQ(
      RunUnix("/bin/sh",
              {"-c", "cd \"$1\" && shift && exec \"$@\"", "sh",
               UnixPathForTest(tree.parent_path()), CORVANE_SYMBOLIZE,
               UnixPathForTest(*dump_), "--tree", tree.filename().u8string()},
              &lines),
      0)
      << Joined(lines);
  std::vector<std::string> frames = CrashedThreadFrames(lines);
  EXPECT_TRUE(AnyMatches(frames, "window_manager_plugin\\.dll  WriteThrough"))
      << Joined(lines);
  EXPECT_TRUE(AnyMatches(frames, kEntryFrame)) << Joined(lines);
}

// Archives whose corvane.exe expands to 256 MiB of zeros (a few hundred
// KiB in the zip): one that says so, far beyond the 2 MB module of the dump,
// refused before anything is written; one whose entries say 4096 bytes,
// read no further than that and refused as damaged. Each with a line, and
// the rest still read.
TEST_F(CorvaneSymbolsE2eTest, OversizedMemberIsNotExtracted) {
  struct Case {
    const char* name;
    bool lies;  // The entries declare 4096 bytes.
    const char* line;
  };
  const Case cases[] = {
      {"declared", false,
       "^symbolize: corvane\\.exe/[0-9A-F]+/corvane\\.exe: 268435456 bytes, "
       "more than 64 times its module's [0-9]+ .*: not extracted$"},
      {"lying", true,
       "^symbolize: corvane\\.exe/[0-9A-F]+/corvane\\.exe: damaged "
       "\\(.*\\): not used$"},
  };
  // Rewrites the archive with the bomb in corvane.exe's place; with
  // "lies", patches the size fields of its local and central entries.
  const char* kMakeBomb =
      "import struct, sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1]) as a, "
      "zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as b:\n"
      "    for info in a.infolist():\n"
      "        if not info.filename.startswith('corvane.exe/'):\n"
      "            b.writestr(info, a.read(info))\n"
      "            continue\n"
      "        with b.open(info.filename, 'w') as o:\n"
      "            for _ in range(256):\n"
      "                o.write(bytes(1 << 20))\n"
      "if sys.argv[3] == 'lies':\n"
      "    data = bytearray(open(sys.argv[2], 'rb').read())\n"
      "    for sig, at in ((b'PK\\x03\\x04', 22), (b'PK\\x01\\x02', 24)):\n"
      "        i = -1\n"
      "        while (i := data.find(sig, i + 1)) >= 0:\n"
      "            name_at = i + (30 if sig[2] == 3 else 46)\n"
      "            if data[name_at:name_at + 12] == b'corvane.exe/':\n"
      "                struct.pack_into('<I', data, i + at, 4096)\n"
      "    open(sys.argv[2], 'wb').write(data)\n";
  for (const Case& bomb_case : cases) {
    SCOPED_TRACE(bomb_case.name);
    const fs::path bomb =
        folder_->root() / (std::string("bomb-") + bomb_case.name + ".zip");
    std::vector<std::string> lines;
    ASSERT_EQ(RunUnix("/usr/bin/python3",
                      {"-c", kMakeBomb, UnixPathForTest(*archive_),
                       UnixPathForTest(bomb), bomb_case.lies ? "lies" : "says"},
                      &lines),
              0)
        << Joined(lines);
    ASSERT_LT(fs::file_size(bomb), 16u << 20);
    Symbolize(*dump_, {UnixPathForTest(bomb), "--tree", EmptyTree()}, &lines);
    EXPECT_TRUE(AnyMatches(lines, bomb_case.line)) << Joined(lines);
    EXPECT_TRUE(AnyContains(lines, "no symbols for corvane.exe (build id "))
        << Joined(lines);
    EXPECT_TRUE(AnyMatches(CrashedThreadFrames(lines),
                           "window_manager_plugin\\.dll  WriteThrough"))
        << Joined(lines);
    EXPECT_FALSE(AnyContains(lines, "Traceback")) << Joined(lines);
  }
}

// In `bytes`, a minidump, the name of each module whose file name is
// `file` gets `replacement` (of the same length) in its place; false when no
// module has that name.
bool RenameModule(std::string* bytes, const std::wstring& file,
                  const std::wstring& replacement) {
  auto read = [&](size_t at, void* out, size_t size) {
    if (at > bytes->size() || bytes->size() - at < size) return false;
    std::memcpy(out, bytes->data() + at, size);
    return true;
  };
  MINIDUMP_HEADER header;
  if (!read(0, &header, sizeof(header))) return false;
  bool renamed = false;
  for (ULONG32 i = 0; i < header.NumberOfStreams; ++i) {
    MINIDUMP_DIRECTORY stream;
    ULONG32 count = 0;
    if (!read(header.StreamDirectoryRva + i * sizeof(stream), &stream,
              sizeof(stream)) ||
        stream.StreamType != ModuleListStream ||
        !read(stream.Location.Rva, &count, sizeof(count))) {
      continue;
    }
    for (ULONG32 m = 0; m < count; ++m) {
      MINIDUMP_MODULE module;
      ULONG32 length = 0;
      if (!read(stream.Location.Rva + sizeof(count) + m * sizeof(module),
                &module, sizeof(module)) ||
          !read(module.ModuleNameRva, &length, sizeof(length))) {
        return false;
      }
      std::wstring name(length / 2, L'\0');
      if (!read(module.ModuleNameRva + 4, &name[0], length)) return false;
      const std::wstring suffix = L"\\" + file;
      if (name.size() < suffix.size() ||
          name.compare(name.size() - file.size(), file.size(), file) != 0 ||
          name[name.size() - suffix.size()] != L'\\') {
        continue;
      }
      name.replace(name.size() - file.size(), file.size(), replacement);
      std::memcpy(&(*bytes)[module.ModuleNameRva + 4], name.data(), length);
      renamed = true;
    }
  }
  return renamed;
}

// Module names with control characters in copies of the dump: printed
// escaped wherever they appear, never used as a file's name, and the rest
// of the dump still read. The plugin's name read with the archive (its
// frame and the exception's place name it); corvane.exe's with a NUL read
// with the tree, where its build id matches an image (this ended in a
// Python traceback: a link of that name).
TEST_F(CorvaneSymbolsE2eTest, ControlCharactersInModuleNamesPrintEscaped) {
  struct Case {
    const wchar_t* file;
    const wchar_t* replacement;
    const char* escaped;
    bool with_archive;
  };
  const Case cases[] = {
      {L"window_manager_plugin.dll", L"window\x01manager\0plugin.dll",
       "window\\x01manager\\x00plugin.dll", true},
      {L"corvane.exe", L"corv\0n\x1b.exe", "corv\\x00n\\x1b.exe", false},
  };
  for (const Case& name_case : cases) {
    SCOPED_TRACE(name_case.escaped);
    std::string bytes = ReadFileBytes(*dump_);
    const std::wstring replacement(name_case.replacement,
                                   std::wcslen(name_case.file));
    ASSERT_TRUE(RenameModule(&bytes, name_case.file, replacement));
    const fs::path copy = folder_->root() / "named.dmp";
    ASSERT_TRUE(WriteFileBytes(copy, bytes));

    std::vector<std::string> lines;
    std::vector<std::string> options = {"--tree", CORVANE_TREE};
    if (name_case.with_archive) {
      options = {UnixPathForTest(*archive_), "--tree", EmptyTree()};
    }
    EXPECT_EQ(Symbolize(copy, options, &lines), 0) << Joined(lines);
    const std::string escaped = name_case.escaped;
    EXPECT_TRUE(AnyContains(lines, "no symbols for " + escaped + " (build id "))
        << Joined(lines);
    if (name_case.with_archive) {
      EXPECT_TRUE(AnyContains(lines, "(" + escaped + "+0x")) << Joined(lines);
      std::vector<std::string> frames = CrashedThreadFrames(lines);
      ASSERT_FALSE(frames.empty()) << Joined(lines);
      EXPECT_EQ(frames[0].rfind("  #0 " + escaped + "+0x", 0), 0u)
          << Joined(lines);
    }
    const std::string all = Joined(lines);
    EXPECT_EQ(all.find_first_of(std::string("\x01\x1b\0", 3)),
              std::string::npos)
        << all;
    EXPECT_FALSE(AnyContains(lines, "Traceback")) << all;
  }
}

// A dump whose file name holds quotes and a space, as a file a user sends
// may: read as any other (the name went into an lldb command, which it
// broke: "Cannot open").
TEST_F(CorvaneSymbolsE2eTest, DumpNameWithQuotesReads) {
  // Windows names hold no quotes: the copy is made, read and removed on the
  // Linux side, in a folder of its own (Wine could not remove it).
  std::vector<std::string> lines;
  ASSERT_EQ(
      RunUnix("/bin/sh",
              {"-c",
               "d=$(mktemp -d) || exit 1\n"
               "copy=\"$d/crash \\\"from a user\\\".dmp\"\n"
               "cp \"$1\" \"$copy\" && \"$2\" \"$copy\" \"$3\" --tree \"$4\"\n"
               "status=$?\n"
               "rm -rf \"$d\"\n"
               "exit $status\n",
               "sh", UnixPathForTest(*dump_), CORVANE_SYMBOLIZE,
               UnixPathForTest(*archive_), EmptyTree()},
              &lines),
      0)
      << Joined(lines);
  EXPECT_TRUE(AnyContains(lines, "from a user")) << Joined(lines);
  EXPECT_TRUE(AnyMatches(CrashedThreadFrames(lines), kEntryFrame))
      << Joined(lines);
}

// A file the tree generates is named by its place in the checkout:
// "build/windows/standins/...", not "build/build/standins/...".
TEST_F(CorvaneSymbolsE2eTest, GeneratedFilesAreNamedAsInTheCheckout) {
  std::vector<std::string> lines;
  ASSERT_EQ(
      RunUnix("/usr/bin/lldb",
              {"--batch", "--no-lldbinit", "-o",
               std::string("target create \"") + CORVANE_STANDIN_PLUGIN + "\"",
               "-o", "image lookup -v -r -n CrashInChannelHandler"},
              &lines),
      0)
      << Joined(lines);
  std::smatch match;
  const std::string all = Joined(lines);
  ASSERT_TRUE(std::regex_search(
      all, match, std::regex("LineEntry: \\[[^)]*\\): ([^:\n]+):[0-9]+")))
      << all;
  const std::string tree_in_checkout =
      fs::path(WindowsPath(CORVANE_TREE))
          .lexically_relative(WindowsPath(CORVANE_SOURCE_DIR))
          .generic_u8string();
  EXPECT_EQ(match[1].str(),
            tree_in_checkout + "/standins/plugins/printing_plugin.cc");
  EXPECT_TRUE(fs::exists(
      WindowsPath(std::string(CORVANE_SOURCE_DIR) + "/" + match[1].str())))
      << match[1].str();
}

}  // namespace
}  // namespace corvane_e2e
