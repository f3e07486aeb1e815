/*
 * Tests the directory helpers. The From functions append the product folder to a given base path,
 * and programDataDir and UserDataDir take that base from the ProgramData and APPDATA environment
 * variables. ProgramDir is only checked to be an existing directory. ScopedEnv sets or clears a
 * variable for one scope and restores the old value when the scope ends.
 */
#include "config/dirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace config {
namespace {

namespace fs = std::filesystem;

TEST(DirsTest, MachineDataDirectoryFallsBackToCProgramData) {
  // An empty base falls back to C:\ProgramData, while a given base is used as it stands.
  EXPECT_EQ(MachineDataDirFrom(fs::path()), fs::path("C:\\ProgramData") / "KorvelTessaron");
  EXPECT_EQ(MachineDataDirFrom(fs::path("D:\\Data")), fs::path("D:\\Data") / "KorvelTessaron");
}

TEST(DirsTest, EmptyAppDataGivesRelativeUserDirectory) {
  // An empty APPDATA gives a bare relative folder, with no fallback base.
  EXPECT_EQ(UserDataDirFrom(fs::path()), fs::path("KorvelTessaron"));
  EXPECT_EQ(UserDataDirFrom(fs::path("C:\\Users\\anna\\AppData\\Roaming")),
            fs::path("C:\\Users\\anna\\AppData\\Roaming") / "KorvelTessaron");
}

// Sets (or with an empty value clears) an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is remembered only if the variable was set.
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  // With no old value this clears the variable; on POSIX, an old empty value also comes back as
  // unset.
  ~ScopedEnv() { Set(old_.value_or("")); }

 private:
  void Set(const std::string& value) {
#ifdef _WIN32
    // On Windows, _putenv_s with an empty value removes the variable.
    _putenv_s(name_, value.c_str());
#else
    if (value.empty()) {
      unsetenv(name_);
    } else {
      setenv(name_, value.c_str(), 1);
    }
#endif
  }
  const char* name_;
  std::optional<std::string> old_;
};

// Each block ends its ScopedEnv before the next one starts, so the tests do not see each other's
// settings; the last one lasts to the end of the test.
TEST(DirsTest, DirectoriesFollowTheEnvironment) {
  {
    ScopedEnv unset("ProgramData", "");
    EXPECT_EQ(programDataDir(), fs::path("C:\\ProgramData") / "KorvelTessaron");
  }
  {
    ScopedEnv set("ProgramData", "pd-test");
    EXPECT_EQ(programDataDir(), fs::path("pd-test") / "KorvelTessaron");
  }
  {
    ScopedEnv unset("APPDATA", "");
    EXPECT_EQ(UserDataDir(), fs::path("KorvelTessaron"));
  }
  ScopedEnv set("APPDATA", "appdata-test");
  EXPECT_EQ(UserDataDir(), fs::path("appdata-test") / "KorvelTessaron");
}

TEST(DirsTest, ProgramDirectoryHoldsTheRunningExecutable) {
  const fs::path dir = ProgramDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(fs::is_directory(dir));
}

}  // namespace
}  // namespace config
