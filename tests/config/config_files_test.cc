/*
 * Tests the configuration and state files against a temporary directory holding program and data
 * subdirectories, which the fixture constructor creates. The tests write raw bytes and compare
 * what loadConfig returns; as the expectations show, a core::Config lists server, fingerprint and
 * enroll in that order. The state tests do the same with loadState and saveState, whose fields are
 * deviceId, deviceKey and fixedKey. Further tests cover where saveClientConfig writes its file,
 * how a failed state write is handled, and the check serviceDeploymentExistsIn makes.
 */
#include "config/config_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/dirs.h"
#include "config/file_helpers.h"
#include "config/temp_dir.h"

namespace config {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadTestFile;
using testsupport::WriteTestFile;

class ConfigFilesTest : public ::testing::Test {
 protected:
  // temp_ is declared first, so it exists before both paths under it are built.
  ConfigFilesTest() : program_dir_(temp_.path() / "program"), data_dir_(temp_.path() / "data") {
    fs::create_directory(program_dir_);
    fs::create_directory(data_dir_);
  }

  core::Config Load() const { return loadConfig(program_dir_, data_dir_); }

  testsupport::TempDir temp_;
  fs::path program_dir_;
  fs::path data_dir_;
};

TEST_F(ConfigFilesTest, NoConfigurationAnywhereGivesEmptyConfig) {
  EXPECT_EQ(Load(), core::Config{});
  // An empty program path and a missing data directory also give an empty Config.
  EXPECT_EQ(loadConfig(fs::path(), temp_.path() / "missing"), core::Config{});
}

// A config file in the working directory must be ignored when the data directory path is empty, so
// only the program file's fingerprint is loaded.
TEST_F(ConfigFilesTest, AnEmptyDataDirectoryIsNotReadRelativeToTheWorkingDirectory) {
  WriteTestFile(temp_.path() / kConfigFileName, R"({"server":"planted"})");
  WriteTestFile(program_dir_ / kConfigFileName, R"({"fingerprint":"aa"})");
  const fs::path before = fs::current_path();
  fs::current_path(temp_.path());
  const core::Config config = loadConfig(program_dir_, fs::path());
  fs::current_path(before);
  EXPECT_EQ(config, (core::Config{"", "aa", ""}));
}

TEST_F(ConfigFilesTest, ByteOrderMarkIsSkipped) {
  // The first three bytes are the UTF-8 byte order mark.
  WriteTestFile(program_dir_ / kConfigFileName, "\xEF\xBB\xBF{\"server\":\"relay:443\",\"enroll\":\"E1\"}");
  EXPECT_EQ(Load(), (core::Config{"relay:443", "", "E1"}));
}

TEST_F(ConfigFilesTest, BothCandidatesAreDecodedIntoOneRecord) {
  // The program file's empty server does not end the search, so its fingerprint is merged with the
  // data file's server and enroll.
  WriteTestFile(program_dir_ / kConfigFileName, R"({"server":"","fingerprint":"ab:cd"})");
  WriteTestFile(data_dir_ / kConfigFileName, R"({"server":"relay","enroll":"code"})");
  EXPECT_EQ(Load(), (core::Config{"relay", "ab:cd", "code"}));
}

// A non-empty server in the program file ends the search, so the data file's enroll and
// fingerprint are never read.
TEST_F(ConfigFilesTest, FirstFileWithServerStopsTheSearch) {
  WriteTestFile(program_dir_ / kConfigFileName, R"({"server":"program"})");
  WriteTestFile(data_dir_ / kConfigFileName, R"({"server":"data","enroll":"code","fingerprint":"ff"})");
  EXPECT_EQ(Load(), (core::Config{"program", "", ""}));
}

TEST_F(ConfigFilesTest, BrokenOrPartlyWrongFirstFileDoesNotStopTheSearch) {
  struct Case {
    const char* program_file;
    core::Config expected;
  };
  // In the second case, the wrongly typed enroll costs the file its server while its fingerprint
  // is kept; server and enroll then come from the data file. The third case is a byte order mark
  // cut short.
  const Case cases[] = {
      {"not json {", {"data", "", "code"}},
      {R"({"server":"program","enroll":5,"fingerprint":"fp"})", {"data", "fp", "code"}},
      {"\xEF\xBB", {"data", "", "code"}},
  };
  WriteTestFile(data_dir_ / kConfigFileName, R"({"server":"data","enroll":"code"})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program_file);
    WriteTestFile(program_dir_ / kConfigFileName, c.program_file);
    EXPECT_EQ(Load(), c.expected);
  }
}

// A missing file gives an empty State, and a wrongly typed fixedKey is dropped while the other
// fields are kept.
TEST_F(ConfigFilesTest, StateFileKeepsWhatCouldBeReadAndSkipsAByteOrderMark) {
  EXPECT_EQ(loadState(data_dir_), core::State{});
  WriteTestFile(data_dir_ / kStateFileName, R"({"deviceId":"d1","deviceKey":"k1","fixedKey":7})");
  EXPECT_EQ(loadState(data_dir_), (core::State{"d1", "k1", ""}));
  WriteTestFile(data_dir_ / kStateFileName, "\xEF\xBB\xBF{\"deviceId\":\"d1\"}");
  EXPECT_EQ(loadState(data_dir_), (core::State{"d1", "", ""}));
}

// saveState creates the missing parent directories and writes JSON indented by two spaces, with
// keys in field order and no trailing newline. It leaves no temporary file behind, and a second
// save overwrites the first.
TEST_F(ConfigFilesTest, SaveStateCreatesDirectoriesAndWritesTheFileForm) {
  const fs::path dir = temp_.path() / "new" / "KorvelTessaron";
  const core::State state{"dev-1", std::string(64, 'e'), ""};
  saveState(dir, state);
  EXPECT_EQ(ReadTestFile(dir / kStateFileName),
            "{\n  \"deviceId\": \"dev-1\",\n  \"deviceKey\": \"" + std::string(64, 'e') +
                "\",\n  \"fixedKey\": \"\"\n}");
  EXPECT_FALSE(fs::exists(dir / kStateTempFileName));
  EXPECT_EQ(loadState(dir), state);

  const core::State changed{"dev-2", std::string(64, 'f'), std::string(64, '1')};
  saveState(dir, changed);
  EXPECT_EQ(loadState(dir), changed);
}

TEST_F(ConfigFilesTest, FailedTemporaryWriteKeepsTheOldState) {
  const core::State old_state{"old", "old-key", ""};
  saveState(data_dir_, old_state);
  // A directory in the temporary file's place makes its write fail for
  // every user, root included.
  fs::create_directory(data_dir_ / kStateTempFileName);
  saveState(data_dir_, core::State{"new", "new-key", ""});
  // The replacement step never ran, so the old state file is still there to read.
  EXPECT_EQ(loadState(data_dir_), old_state);
}

TEST_F(ConfigFilesTest, SaveClientConfigPrefersTheProgramDirectory) {
  base::Result<fs::path> written = saveClientConfig("relay:443", "CODE", "aa:bb", program_dir_, data_dir_);
  ASSERT_TRUE(written.ok()) << written.error().message();
  EXPECT_EQ(*written, program_dir_ / kConfigFileName);
  // The key order here is server, fingerprint, enroll, and nothing is written in the data
  // directory.
  EXPECT_EQ(ReadTestFile(*written),
            "{\n  \"server\": \"relay:443\",\n  \"fingerprint\": \"aa:bb\",\n  \"enroll\": \"CODE\"\n}");
  EXPECT_FALSE(fs::exists(data_dir_ / kConfigFileName));
  EXPECT_EQ(Load(), (core::Config{"relay:443", "aa:bb", "CODE"}));
}

TEST_F(ConfigFilesTest, UnwritableProgramDirectoryFallsBackToTheDataDirectory) {
  // A program directory that cannot take a file for any user: a path
  // below a regular file.
  WriteTestFile(temp_.path() / "blocker", "x");
  const fs::path program_dir = temp_.path() / "blocker" / "program";
  const fs::path data_dir = temp_.path() / "appdata" / "KorvelTessaron";
  base::Result<fs::path> written = saveClientConfig("relay", "CODE", "", program_dir, data_dir);
  ASSERT_TRUE(written.ok()) << written.error().message();
  // The returned path names the file that was actually written, here the one in the data
  // directory.
  EXPECT_EQ(*written, data_dir / kConfigFileName);
  EXPECT_EQ(loadConfig(program_dir, data_dir), (core::Config{"relay", "", "CODE"}));
}

TEST_F(ConfigFilesTest, SaveClientConfigFailsWhenNoDirectoryTakesTheFile) {
  WriteTestFile(temp_.path() / "blocker", "x");
  const fs::path blocked = temp_.path() / "blocker" / "sub";
  // When both candidates are blocked, an error is returned.
  base::Result<fs::path> written = saveClientConfig("relay", "CODE", "", blocked, blocked);
  EXPECT_FALSE(written.ok());
}

// Only the state file or the config file counts. Other files, such as service.log, do not, and an
// empty state file is enough.
TEST_F(ConfigFilesTest, ServiceDeploymentNeedsConfigurationOrStateFile) {
  EXPECT_FALSE(serviceDeploymentExistsIn(data_dir_));
  EXPECT_FALSE(serviceDeploymentExistsIn(temp_.path() / "missing"));
  WriteTestFile(data_dir_ / "service.log", "x");
  EXPECT_FALSE(serviceDeploymentExistsIn(data_dir_));
  WriteTestFile(data_dir_ / kStateFileName, "");  // existence is enough
  EXPECT_TRUE(serviceDeploymentExistsIn(data_dir_));
  fs::remove(data_dir_ / kStateFileName);
  WriteTestFile(data_dir_ / kConfigFileName, "{}");
  EXPECT_TRUE(serviceDeploymentExistsIn(data_dir_));
}

}  // namespace
}  // namespace config
