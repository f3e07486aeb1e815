// Binding from System32 only: a DLL beside the executable is never picked,
// a missing library or function is reported (never called), and every
// binding table of the program binds on this system.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "base/system_library_win.h"
#include "syslib/bcrypt_win.h"
#include "syslib/crypt32_win.h"
#include "syslib/d3d11_win.h"
#include "syslib/secur32_win.h"
#include "syslib/winhttp_win.h"

namespace {

using PlantedFn = int (*)();

std::string Describe(const base::BindFailure& why) {
  std::string text = why.library != nullptr ? why.library : "?";
  text += ' ';
  text += why.function != nullptr ? why.function : "?";
  return text + " error " + std::to_string(why.code);
}

TEST(SystemLibraryWinTest, IgnoresADllBesideTheExecutable) {
  // The default search finds the planted DLL in the executable's folder ...
  HMODULE planted = ::LoadLibraryExW(L"velmora_planted.dll", nullptr, 0);
  ASSERT_NE(planted, nullptr) << "test set-up: velmora_planted.dll not beside the test, error " << ::GetLastError();
  auto fn = reinterpret_cast<PlantedFn>(reinterpret_cast<void*>(::GetProcAddress(planted, "VelmoraPlanted")));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
  ::FreeLibrary(planted);

  // ... the System32-only binding does not.
  EXPECT_EQ(base::LoadSystemLibrary(L"velmora_planted.dll"), nullptr);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(base::SystemFunction<PlantedFn>(L"velmora_planted.dll", "VelmoraPlanted"), nullptr);
}

struct Table {
  decltype(&::GetTickCount64) GetTickCount64;
  PlantedFn Missing;
};

TEST(SystemLibraryWinTest, BinderReportsTheFirstMissingFunction) {
  struct Case {
    const wchar_t* library;
    const char* library_name;
    const char* missing;  // the function the failure must name; nullptr: all bound
    DWORD code;
  };
  const Case cases[] = {
      {L"kernel32.dll", "kernel32.dll", "VelmoraNoSuchFunction", ERROR_PROC_NOT_FOUND},
      {L"velmora_no_such_library.dll", "velmora_no_such_library.dll", "GetTickCount64", ERROR_MOD_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library_name);
    base::BoundTable<Table> bound;
    base::FunctionBinder bind(c.library, c.library_name);
    bind(bound.functions.GetTickCount64, "GetTickCount64");
    bind(bound.functions.Missing, "VelmoraNoSuchFunction");
    bound.ok = bind.ok();
    bound.failure = bind.failure();

    EXPECT_FALSE(bound.ok);
    base::BindFailure why;
    EXPECT_EQ(bound.Get(&why), nullptr);
    EXPECT_EQ(bound.Get(nullptr), nullptr);
    EXPECT_STREQ(why.library, c.library_name);
    ASSERT_NE(why.function, nullptr);
    EXPECT_STREQ(why.function, c.missing);
    EXPECT_EQ(why.code, c.code);
  }
}

TEST(SystemLibraryWinTest, EveryBindingTableBinds) {
  base::BindFailure why;
  EXPECT_NE(syslib::Bcrypt(&why), nullptr) << Describe(why);
  EXPECT_NE(syslib::Crypt32(&why), nullptr) << Describe(why);
  EXPECT_NE(syslib::Sspi(&why), nullptr) << Describe(why);
  EXPECT_NE(syslib::D3d11(&why), nullptr) << Describe(why);
  EXPECT_NE(syslib::WinHttp(&why), nullptr) << Describe(why);
  // Bound once: the same table every time.
  EXPECT_EQ(syslib::Crypt32(), syslib::Crypt32());
  EXPECT_EQ(syslib::Sspi(), syslib::Sspi());
}

}  // namespace
