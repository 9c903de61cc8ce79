// Reads the resources back from the built corvane.exe.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "shell/resources/resource.h"

namespace {

// corvane.exe is built into the directory of this test program.
std::wstring ExecutablePath() {
  wchar_t path[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring self(path, length);
  // The + 1 keeps the separator: "C:\out\tests.exe" gives "C:\out\corvane.exe". Without a
  // separator, npos + 1 wraps to 0 and the bare file name is left.
  return self.substr(0, self.find_last_of(L"\\/") + 1) + L"corvane.exe";
}

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loaded as data, the program is only mapped: its entry point does not run and its imports are
    // not resolved.
    module_ = ::LoadLibraryExW(
        ExecutablePath().c_str(), nullptr,
        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << ::GetLastError();
  }
  void TearDown() override {
    // TearDown also runs after the assertion in SetUp has failed, when there is no module to free.
    if (module_) ::FreeLibrary(module_);
  }

  // The bytes of one resource; empty when it is missing.
  std::string Resource(const wchar_t* type, const wchar_t* name) {
    HRSRC info = ::FindResourceW(module_, name, type);
    if (!info) return std::string();
    HGLOBAL handle = ::LoadResource(module_, info);
    // The pointer leads into the mapped module and needs no unlocking, but it ends with
    // FreeLibrary, hence the copy. The explicit length keeps zero bytes inside binary resources.
    const char* data = static_cast<const char*>(::LockResource(handle));
    return std::string(data, ::SizeofResource(module_, info));
  }

  HMODULE module_ = nullptr;
};

#pragma pack(push, 2)
// Mirrors the resource's bytes, so the packing matters: an entry takes 14 bytes, while default
// alignment would pad it to 16 and shift each entry after the first. Seven images make a group of
// 6 + 7 * 14 = 104 bytes.
struct GroupIconEntry {
  BYTE width;  // 0 stands for 256.
  BYTE height;
  BYTE color_count;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes_in_resource;
  WORD id;
};
struct GroupIconHeader {
  WORD reserved;
  WORD type;
  WORD count;
};
#pragma pack(pop)

// The tree is configured with the launch settings' defaults.
TEST_F(ResourcesTest, LaunchSettingsHoldTheBuildsCacheValues) {
  // The whole text is compared, so the order of the lines, the empty file_types value and the
  // final newline count too.
  EXPECT_EQ(Resource(RT_RCDATA, MAKEINTRESOURCEW(IDR_LAUNCH_SETTINGS)),
            "single_instance=1\n"
            "url_schemes=corvane\n"
            "file_types=\n"
            "app_user_model_id=corvane.corvane\n");
}

TEST_F(ResourcesTest, IconGroupHoldsSevenDecodable32BitImages) {
  std::string group = Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(IDI_APP_ICON));
  ASSERT_GE(group.size(), sizeof(GroupIconHeader));
  GroupIconHeader header;
  std::memcpy(&header, group.data(), sizeof(header));
  EXPECT_EQ(header.type, 1);
  // The count bounds the loop below, so a wrong one ends the test before entries are read past the
  // group's end.
  ASSERT_EQ(header.count, 7);
  ASSERT_EQ(group.size(),
            sizeof(GroupIconHeader) + header.count * sizeof(GroupIconEntry));

  // Equal sizes collapse in the set. With exactly seven entries, the comparison at the end
  // therefore also shows that no size occurs twice.
  std::set<int> sizes;
  for (int i = 0; i < header.count; ++i) {
    GroupIconEntry entry;
    std::memcpy(&entry,
                group.data() + sizeof(header) + i * sizeof(GroupIconEntry),
                sizeof(entry));
    // The width is one byte, which cannot hold 256.
    int size = entry.width == 0 ? 256 : entry.width;
    SCOPED_TRACE(size);
    EXPECT_EQ(entry.width, entry.height);
    EXPECT_EQ(entry.bit_count, 32);
    sizes.insert(size);

    // The group holds only descriptions; the pixels are in a separate RT_ICON resource, found by
    // the entry's id.
    std::string image = Resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
    ASSERT_EQ(image.size(), entry.bytes_in_resource);
    HICON icon = ::CreateIconFromResourceEx(
        reinterpret_cast<BYTE*>(&image[0]), static_cast<DWORD>(image.size()),
        TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr);
    // GetIconInfo hands out new color and mask bitmaps that the caller owns, so both are deleted
    // along with the icon.
    ICONINFO icon_info = {};
    ASSERT_TRUE(::GetIconInfo(icon, &icon_info));
    BITMAP bitmap = {};
    ::GetObjectW(icon_info.hbmColor, sizeof(bitmap), &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    EXPECT_EQ(bitmap.bmHeight, size);
    ::DeleteObject(icon_info.hbmColor);
    ::DeleteObject(icon_info.hbmMask);
    ::DestroyIcon(icon);
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 128, 256}));
}

TEST_F(ResourcesTest, ManifestAsksForInvokerLevelAndPerMonitorV2) {
  std::string manifest =
      Resource(RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID);
  ASSERT_FALSE(manifest.empty());
  // These are plain substring searches: a different attribute order or spacing in the manifest
  // fails the test even if the meaning is the same.
  for (const char* expected :
       {"<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
        ">PerMonitorV2</dpiAwareness>",
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"}) {
    EXPECT_NE(manifest.find(expected), std::string::npos) << expected;
  }
}

// The version functions take a path and not a module handle, so this test does without the
// fixture.
TEST(VersionInfoTest, VersionBlockDescribesCorvane) {
  std::wstring path = ExecutablePath();
  DWORD unused = 0;
  DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &unused);
  ASSERT_NE(size, 0u) << ::GetLastError();
  std::vector<char> block(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  // VerQueryValueW returns pointers into `block`, here and below, so the block must outlive them.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\",
                               reinterpret_cast<void**>(&fixed), &fixed_size));
  // The project's version (1.0.15.347 at the time of writing), shown as
  // "major.minor.patch+build".
  const DWORD kVersionMs =
      (CORVANE_VERSION_MAJOR << 16) | CORVANE_VERSION_MINOR;
  const DWORD kVersionLs =
      (CORVANE_VERSION_PATCH << 16) | CORVANE_VERSION_BUILD;
  const std::wstring kVersionText =
      std::to_wstring(CORVANE_VERSION_MAJOR) + L"." +
      std::to_wstring(CORVANE_VERSION_MINOR) + L"." +
      std::to_wstring(CORVANE_VERSION_PATCH) + L"+" +
      std::to_wstring(CORVANE_VERSION_BUILD);
  EXPECT_EQ(fixed->dwFileVersionMS, kVersionMs);
  EXPECT_EQ(fixed->dwFileVersionLS, kVersionLs);
  EXPECT_EQ(fixed->dwProductVersionMS, kVersionMs);
  EXPECT_EQ(fixed->dwProductVersionLS, kVersionLs);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  WORD* translation = nullptr;
  UINT translation_size = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation),
                               &translation_size));
  // Four bytes are one pair of language and code page, so the block declares a single translation.
  ASSERT_EQ(translation_size, 4u);
  EXPECT_EQ(translation[0], 1033);
  EXPECT_EQ(translation[1], 1200);

  struct Field {
    const wchar_t* name;
    std::wstring value;
  };
  const Field kFields[] = {
      {L"CompanyName", L"The corvane developers"},
      {L"FileDescription", L"corvane"},
      {L"FileVersion", kVersionText},
      {L"InternalName", L"corvane"},
      {L"LegalCopyright", L"The corvane developers"},
      {L"OriginalFilename", L"corvane.exe"},
      {L"ProductName", L"corvane"},
      {L"ProductVersion", kVersionText},
  };
  for (const Field& field : kFields) {
    // The table's name is that pair in hexadecimal: 1033 is 0409 and 1200 is 04b0.
    std::wstring query =
        std::wstring(L"\\StringFileInfo\\040904b0\\") + field.name;
    wchar_t* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), query.c_str(),
                                 reinterpret_cast<void**>(&value), &length))
        << field.name;
    EXPECT_EQ(std::wstring(value), field.value);
  }
}

}  // namespace
