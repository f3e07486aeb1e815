// The resources compiled into velmora.exe: the application manifest and the
// version record, read from the built file as Windows reads them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/system_library_win.h"

namespace {

// Turns the build-time path VELMORA_EXE into a wide Windows path. A path starting with '/' gets
// backslashes and a "Z:" prefix, so "/out/velmora.exe" becomes "Z:\out\velmora.exe".
std::wstring ExePath() {
  std::string path = VELMORA_EXE;
  if (!path.empty() && path[0] == '/') {  // the host's path, through Wine's drive Z:
    for (char& c : path) c = c == '/' ? '\\' : c;
    path = "Z:" + path;
  }
  return std::wstring(path.begin(), path.end());
}

class ExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loading the file as a data file and image resource gives access to its resources without
    // running any of its code. A failed load stops the test here, and TearDown then finds module_
    // still null.
    module_ = ::LoadLibraryExW(ExePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot load " << VELMORA_EXE << ": " << ::GetLastError();
  }
  void TearDown() override {
    if (module_) ::FreeLibrary(module_);
  }

  // Returns the raw bytes of one resource, or an empty string if it cannot be found, loaded or
  // locked. FindResourceW takes the name before the type, the reverse of this helper's parameters.
  // The length comes from SizeofResource because resource data has no terminator.
  std::string Resource(LPCWSTR type, LPCWSTR name) {
    HRSRC found = ::FindResourceW(module_, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = ::LoadResource(module_, found);
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    if (data == nullptr) return {};
    return std::string(static_cast<const char*>(data), ::SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

TEST_F(ExecutableTest, ManifestAsksForTheInvokersLevelAndNamesWindows8To10Only) {
  const std::string manifest = Resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(manifest.empty());
  // These are plain substring searches over the manifest text, so the element must appear with
  // exactly this spelling, attribute order and spacing.
  EXPECT_NE(manifest.find(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"), std::string::npos);
  for (const char* os : {"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                         "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
    EXPECT_NE(manifest.find(os), std::string::npos) << os;
  }
  // Windows 7 and 11 entries, version 6 controls and DPI awareness are not declared here.
  for (const char* absent : {"35138b9a-5d96-4fbd-8e2d-a2440225f93a", "Microsoft.Windows.Common-Controls", "dpiAware",
                             "dpiAwareness"}) {
    EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
  }
}

TEST_F(ExecutableTest, VersionRecordNamesVelmora150) {
  const std::string block = Resource(RT_VERSION, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(block.empty());
  std::vector<char> copy(block.begin(), block.end());  // VerQueryValueW wants writable memory
  static const auto query =
      base::SystemFunction<BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT)>(L"version.dll", "VerQueryValueW");
  ASSERT_NE(query, nullptr);

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  ASSERT_TRUE(query(copy.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
  // The root path "\\" yields the fixed block. 0x00010005 holds major 1 in the high word and minor
  // 5 in the low word, and a zero low part adds .0.0, giving 1.5.0.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010005u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010005u);

  const std::pair<const wchar_t*, const wchar_t*> strings[] = {
      {L"ProductName", L"Velmora"},
      {L"InternalName", L"velmora"},
      {L"FileVersion", L"1.5.0"},
      {L"ProductVersion", L"1.5.0"},
  };
  for (const auto& [key, want] : strings) {
    wchar_t* value = nullptr;
    UINT length = 0;
    // String values sit under the block for language and code page 040704B0, so a record written
    // under another block fails this query.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040704B0\\") + key;
    ASSERT_TRUE(query(copy.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) << "missing";
    EXPECT_EQ(std::wstring(value), want);
  }
}

}  // namespace
