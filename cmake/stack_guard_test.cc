// The hardening of our Windows images at work: a smashed stack guard and an
// overflow that a checked call sees both end the process at once with
// STATUS_STACK_BUFFER_OVERRUN, through the guard's failure calls of
// stack_guard_windows.c. Run under Wine like the other Windows tests.
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "gtest/gtest.h"

// The guard of stack_guard_windows.c.
extern "C" void* __stack_chk_guard;

namespace {

constexpr int kStackBufferOverrun = static_cast<int>(0xC0000409);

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

TEST(StackGuardTest, GuardIsSetUp) { EXPECT_NE(__stack_chk_guard, nullptr); }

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
