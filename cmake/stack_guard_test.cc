// The hardening of our Windows images at work: a smashed stack guard and an
// overflow that a checked call sees both end the process at once with
// STATUS_STACK_BUFFER_OVERRUN, through the guard's failure calls of
// stack_guard_windows.c; each process draws a guard of its own, and every
// image has it before any of its initialisers runs. Run under Wine like the
// other Windows tests.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmake/stack_guard_probe_for_test.h"
#include "gtest/gtest.h"

// The guard of stack_guard_windows.c.
extern "C" void* __stack_chk_guard;

namespace {

constexpr int kStackBufferOverrun = static_cast<int>(0xC0000409);

// Values a guard must never have: none set up (the initial value), and the
// constant that the fall-back mixes in (MSVC's default cookie as well).
constexpr uintptr_t kNoGuard = 0;
constexpr uintptr_t kFallBackConstant = 0x2B992DDFA232ULL;

// What the child of GuardDiffersBetweenProcesses prints its guard after.
constexpr char kGuardLine[] = "stack guard ";

// Keeps the compiler from seeing through the sizes below.
volatile size_t g_size = 0;

// Writes g_size bytes into a local array of 8: past its end, over the
// guard, when g_size is larger.
__attribute__((noinline)) int FillLocalArray() {
  char local[8];
  volatile char* bytes = local;
  for (size_t i = 0; i < g_size; ++i) bytes[i] = 'x';
  return local[0];
}

// Copies g_size bytes into a local array of 8 with memcpy, which the
// checked-calls build turns into __memcpy_chk with the array's size.
__attribute__((noinline)) int CopyIntoLocalArray(const char* source) {
  char local[8];
  std::memcpy(local, source, g_size);
  return local[0];
}

std::wstring FolderOfThisProgram() {
  wchar_t path[MAX_PATH];
  DWORD size = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  EXPECT_GT(size, 0u) << ::GetLastError();
  std::wstring folder(path, size);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// Runs this program with `arguments` and returns what it wrote to its
// standard output ("" when it could not be run; the failure is recorded).
std::string RunThisProgram(const std::wstring& arguments) {
  wchar_t self[MAX_PATH];
  DWORD size = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  EXPECT_GT(size, 0u) << ::GetLastError();
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe: " << ::GetLastError();
    return "";
  }
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  std::wstring command_line =
      L"\"" + std::wstring(self, size) + L"\" " + arguments;
  PROCESS_INFORMATION process = {};
  BOOL started =
      ::CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, TRUE, 0,
                       nullptr, nullptr, &startup, &process);
  DWORD start_error = ::GetLastError();
  ::CloseHandle(write_end);
  std::string output;
  if (!started) {
    ADD_FAILURE() << "CreateProcessW: " << start_error;
  } else {
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(read_end, buffer, sizeof(buffer), &read, nullptr) &&
           read > 0) {
      output.append(buffer, read);
    }
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0)
        << ::GetLastError();
    DWORD exit_code = 1;
    EXPECT_TRUE(::GetExitCodeProcess(process.hProcess, &exit_code))
        << ::GetLastError();
    EXPECT_EQ(exit_code, 0u) << output;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::CloseHandle(read_end);
  return output;
}

// The guard that a run of this program printed; 0 when none.
uintptr_t GuardOfAnotherProcess() {
  std::string output = RunThisProgram(
      L"--gtest_also_run_disabled_tests "
      L"--gtest_filter=StackGuardTest.DISABLED_PrintGuard");
  size_t at = output.find(kGuardLine);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no guard printed:\n" << output;
    return 0;
  }
  unsigned long long guard = 0;
  EXPECT_EQ(std::sscanf(output.c_str() + at + std::strlen(kGuardLine), "%llx",
                        &guard),
            1)
      << output;
  return static_cast<uintptr_t>(guard);
}

// The child of GuardDiffersBetweenProcesses.
TEST(StackGuardTest, DISABLED_PrintGuard) {
  std::printf("%s%llx\n", kGuardLine,
              static_cast<unsigned long long>(
                  reinterpret_cast<uintptr_t>(__stack_chk_guard)));
  std::fflush(stdout);
}

// A guard that an attacker can learn from one process, or from the image,
// protects nothing: each process draws its own.
TEST(StackGuardTest, GuardDiffersBetweenProcesses) {
  const uintptr_t own = reinterpret_cast<uintptr_t>(__stack_chk_guard);
  const uintptr_t first = GuardOfAnotherProcess();
  const uintptr_t second = GuardOfAnotherProcess();
  for (uintptr_t guard : {own, first, second}) {
    EXPECT_NE(guard, kNoGuard);
    EXPECT_NE(guard, kFallBackConstant);
  }
  EXPECT_NE(first, second);
  EXPECT_NE(first, own);
  EXPECT_NE(second, own);
}

// Every TLS callback and initialiser of an image, of the executable and of
// a DLL, already runs under the guard that the image keeps: a guard set
// later would leave them unprotected, and one that changed under a
// protected function still running would end the process on its return.
TEST(StackGuardTest, GuardIsSetBeforeEveryInitialiserOfTheImage) {
  const std::wstring dll_path =
      FolderOfThisProgram() + L"stack_guard_probe_for_test.dll";
  HMODULE dll = ::LoadLibraryW(dll_path.c_str());
  ASSERT_NE(dll, nullptr) << ::GetLastError();
  auto dll_sightings = reinterpret_cast<StackGuardSightingsFunction>(
      reinterpret_cast<void (*)()>(
          ::GetProcAddress(dll, "StackGuardSightings")));
  auto dll_guard = reinterpret_cast<StackGuardOfImageFunction>(
      reinterpret_cast<void (*)()>(::GetProcAddress(dll, "StackGuardOfImage")));
  ASSERT_NE(dll_sightings, nullptr) << ::GetLastError();
  ASSERT_NE(dll_guard, nullptr) << ::GetLastError();

  struct Image {
    const char* name;
    StackGuardSightingsFunction sightings;
    StackGuardOfImageFunction guard;
  };
  const Image kImages[] = {
      {"executable", &StackGuardSightings, &StackGuardOfImage},
      {"DLL", dll_sightings, dll_guard},
  };
  for (const Image& image : kImages) {
    SCOPED_TRACE(image.name);
    void* guard = image.guard();
    EXPECT_NE(reinterpret_cast<uintptr_t>(guard), kNoGuard);
    const StackGuardSighting* sightings = nullptr;
    int count = image.sightings(&sightings);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
      const StackGuardSighting& sighting = sightings[i];
      SCOPED_TRACE(sighting.where ? sighting.where : "(never ran)");
      EXPECT_EQ(sighting.runs, 1);
      EXPECT_EQ(sighting.guard, guard);
    }
  }
  // Each image has a guard of its own.
  EXPECT_NE(dll_guard(), StackGuardOfImage());
  EXPECT_TRUE(::FreeLibrary(dll)) << ::GetLastError();
}

TEST(StackGuardTest, WithinBoundsNothingHappens) {
  const std::string source(64, 'y');
  g_size = 8;
  EXPECT_EQ(FillLocalArray(), 'x');
  EXPECT_EQ(CopyIntoLocalArray(source.data()), 'y');
}

TEST(StackGuardDeathTest, SmashedGuardEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  g_size = 64;
  EXPECT_EXIT(FillLocalArray(), ::testing::ExitedWithCode(kStackBufferOverrun),
              "");
}

TEST(StackGuardDeathTest, CheckedCallOverflowEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string source(64, 'y');
  g_size = 64;
  EXPECT_EXIT(CopyIntoLocalArray(source.data()),
              ::testing::ExitedWithCode(kStackBufferOverrun), "");
}

}  // namespace
