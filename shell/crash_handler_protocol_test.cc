/*
 * Checks that the text written for the handler reads back as the same handles, and that argument
 * lists which stray from that form are refused without touching the caller's handles. Both tests
 * go through one helper that builds an argv from strings.
 */
#include "shell/crash_handler_protocol.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

HANDLE Handle(ULONG_PTR value) { return reinterpret_cast<HANDLE>(value); }

bool Parse(const std::vector<std::wstring>& arguments,
           CrashHandlerHandles* handles) {
  // Borrows the strings' buffers, which stay valid because `arguments` outlives the call.
  std::vector<const wchar_t*> argv;
  for (const std::wstring& argument : arguments)
    argv.push_back(argument.c_str());
  return ParseCrashHandlerArguments(static_cast<int>(argv.size()), argv.data(),
                                    handles);
}

TEST(CrashHandlerArgumentsTest, WhatIsWrittenIsReadBack) {
  CrashHandlerHandles written;
  written.parent = Handle(4);
  written.record = Handle(0x1f8);
  // Has the top bit of 32 set: written as a signed number it would come out as -4.
  written.crash = Handle(0xFFFFFFFC);
  std::wstring text = CrashHandlerArguments(written);
  EXPECT_EQ(text, L"--parent=4 --record=504 --crash=4294967292");
  std::vector<std::wstring> arguments;
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find(L' ', start);
    // The last piece has no space after it; the end is then the text's size, and start = size + 1
    // stops the loop.
    if (end == std::wstring::npos) end = text.size();
    arguments.push_back(text.substr(start, end - start));
  }
  CrashHandlerHandles read;
  ASSERT_TRUE(Parse(arguments, &read));
  EXPECT_EQ(read.parent, written.parent);
  EXPECT_EQ(read.record, written.record);
  EXPECT_EQ(read.crash, written.crash);
}

// Started by anything but corvane.exe, the handler must refuse to run.
TEST(CrashHandlerArgumentsTest, RefusesAnythingElse) {
  // 4294967296 is one above the largest accepted value. The long run of nines would wrap 64 bits
  // if the limit were tested only after the last digit.
  const std::vector<std::vector<std::wstring>> kRefused = {
      {},
      {L"--parent=4", L"--record=8"},
      {L"--parent=4", L"--record=8", L"--crash=12", L"--crash=16"},
      {L"--parent=4", L"--record=8", L"--crash=12", L"--other=1"},
      {L"--parent=4", L"--record=8", L"--crash=12", L"extra"},
      {L"--parent=0", L"--record=8", L"--crash=12"},
      {L"--parent=04", L"--record=8", L"--crash=12"},
      {L"--parent=", L"--record=8", L"--crash=12"},
      {L"--parent=-4", L"--record=8", L"--crash=12"},
      {L"--parent=0x4", L"--record=8", L"--crash=12"},
      {L"--parent=4 ", L"--record=8", L"--crash=12"},
      {L"--parent=4294967296", L"--record=8", L"--crash=12"},
      {L"--parent=99999999999999999999999", L"--record=8", L"--crash=12"},
      {L"--Parent=4", L"--record=8", L"--crash=12"},
  };
  for (const std::vector<std::wstring>& arguments : kRefused) {
    std::wstring shown;
    for (const std::wstring& argument : arguments) shown += argument + L" ";
    SCOPED_TRACE(std::string(shown.begin(), shown.end()));
    CrashHandlerHandles handles;
    // A marker that no list below would produce, so a partial write shows.
    handles.parent = Handle(99);
    EXPECT_FALSE(Parse(arguments, &handles));
    EXPECT_EQ(handles.parent, Handle(99));  // Left as it was.
  }
}

}  // namespace
