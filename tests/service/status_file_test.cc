/*
 * Tests the status file round trip: EncodeStatusFile fixes the exact JSON text, WriteStatusFile
 * puts it at status.json in a directory it creates by going through status.json.tmp, and
 * ReadStatusFile parses it back leniently. The tests also pin the file names and the disconnect
 * command written beside the status.
 */
#include "service/status_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "config/file_helpers.h"
#include "config/temp_dir.h"
#include "support/cannot_run.h"

namespace service {
namespace {

namespace fs = std::filesystem;

TEST(StatusFileTest, WritesSixMembersIndentedInOrderWithoutTrailingLineBreak) {
  SvcStatusFile status;
  status.ID = "123 456 789";
  status.Password = "ab12cd";
  status.Connected = true;
  status.InSession = false;
  status.HasFixed = true;
  status.Err = "Server nicht erreichbar: \"x\" <y>";
  EXPECT_EQ(EncodeStatusFile(status),
            "{\n"
            "  \"id\": \"123 456 789\",\n"
            "  \"password\": \"ab12cd\",\n"
            "  \"connected\": true,\n"
            "  \"inSession\": false,\n"
            "  \"hasFixed\": true,\n"
            "  \"err\": \"Server nicht erreichbar: \\\"x\\\" \\u003cy\\u003e\"\n"
            "}");
  // A default record still writes all six members, with empty strings and false.
  EXPECT_EQ(EncodeStatusFile({}),
            "{\n  \"id\": \"\",\n  \"password\": \"\",\n  \"connected\": false,\n  \"inSession\": false,\n"
            "  \"hasFixed\": false,\n  \"err\": \"\"\n}");
}

TEST(StatusFileTest, WriteCreatesTheDirectoryAndReadGivesTheRecordBack) {
  testsupport::TempDir temp;
  // Neither directory level exists yet, so the write must create them.
  const fs::path dir = temp.path() / "ProgramData" / "KorvelTessaron";
  SvcStatusFile status{"42", "pw", true, true, false, "Fehler\nzweite Zeile"};
  WriteStatusFile(dir, status);
  EXPECT_EQ(testsupport::ReadTestFile(dir / "status.json"), EncodeStatusFile(status));
  // No temporary file is left beside the result.
  EXPECT_FALSE(fs::exists(dir / "status.json.tmp"));
  SvcStatusFile read;
  EXPECT_TRUE(ReadStatusFile(dir, &read));
  EXPECT_EQ(read, status);

  // Every write replaces the whole file.
  status.InSession = false;
  WriteStatusFile(dir, status);
  EXPECT_TRUE(ReadStatusFile(dir, &read));
  EXPECT_EQ(read, status);
}

TEST(StatusFileTest, ReadingFollowsTheMessageRules) {
  testsupport::TempDir temp;
  SvcStatusFile read{"old", "old", true, true, true, "old"};
  // A missing file fails and also resets the record to its defaults, so the "old" values do not
  // survive.
  EXPECT_FALSE(ReadStatusFile(temp.path(), &read));  // missing
  EXPECT_EQ(read, SvcStatusFile{});

  // Member names match regardless of case, unknown members are ignored, and absent members keep
  // their defaults.
  testsupport::WriteTestFile(temp.path() / "status.json", "{\"ID\":\"7\",\"INSESSION\":true,\"extra\":[1]}");
  EXPECT_TRUE(ReadStatusFile(temp.path(), &read));
  EXPECT_EQ(read, (SvcStatusFile{"7", "", false, true, false, ""}));

  // Not JSON, truncated, or a member of the wrong type: no success.
  for (const char* bad : {"", "not json", "{\"id\":\"7\",", "[]", "{\"connected\":\"yes\",\"id\":\"9\"}"}) {
    testsupport::WriteTestFile(temp.path() / "status.json", bad);
    EXPECT_FALSE(ReadStatusFile(temp.path(), &read)) << bad;
  }
  // The last bad input has a wrongly typed member before id, yet id is still taken, so a failed
  // read can leave a partly filled record.
  EXPECT_EQ(read.ID, "9");  // the fields that could be read are kept
}

TEST(StatusFileTest, AStaleOrPlantedTemporaryFileIsReplacedNotFollowed) {
  testsupport::TempDir temp;
  const fs::path victim = temp.path() / "victim";
  testsupport::WriteTestFile(victim, "precious");
  testsupport::WriteTestFile(temp.path() / "status.json.tmp", "stale");
  const SvcStatusFile status{"1", "p", false, false, false, ""};
  WriteStatusFile(temp.path(), status);
  SvcStatusFile read;
  EXPECT_TRUE(ReadStatusFile(temp.path(), &read));
  EXPECT_EQ(read, status);

  std::error_code ec;
  // A symbolic link planted at the temporary name must be replaced, not written through; the
  // unchanged victim proves it.
  fs::create_symlink(victim, temp.path() / "status.json.tmp", ec);
  if (ec) VELMORA_NOT_ON_THIS_PLATFORM("no symbolic links here");
  WriteStatusFile(temp.path(), SvcStatusFile{"2", "p", true, false, false, ""});
  EXPECT_EQ(testsupport::ReadTestFile(victim), "precious");
  EXPECT_TRUE(ReadStatusFile(temp.path(), &read));
  EXPECT_EQ(read.ID, "2");
}

TEST(StatusFileTest, DisconnectCommandIsExactlyTenBytes) {
  testsupport::TempDir temp;
  ASSERT_TRUE(WriteDisconnectCommand(temp.path()));
  EXPECT_EQ(testsupport::ReadTestFile(CommandFilePath(temp.path())), "disconnect");
  EXPECT_EQ(CommandFilePath(temp.path()).filename(), "command.txt");
  EXPECT_EQ(StatusFilePath(temp.path()).filename(), "status.json");
  // Unlike WriteStatusFile, the command write does not create a missing directory and reports
  // false instead.
  EXPECT_FALSE(WriteDisconnectCommand(temp.path() / "missing"));
}

}  // namespace
}  // namespace service
