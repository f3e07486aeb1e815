// The ways from a user account to the SYSTEM agent, through the decision
// code with made-up owners, links, link counts and sizes: every row is a
// planted or replaced item at a moment, and what the service side does
// with it (refused or harmless) and the log line it leaves. What real files
// can show is in attack_files_test.cc; ACL enforcement, owners and winlogon
// tokens only real Windows has (see the notes in machine_access.h).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/trusted_owner.h"
#include "config/file_trust.h"
#include "config/machine_access.h"
#include "log/format.h"
#include "service/agent_pid_file.h"

namespace service {
namespace {

using config::FileRefusal;
using config::OpenedFileFacts;

constexpr char kSystem[] = "S-1-5-18";
constexpr char kAdmins[] = "S-1-5-32-544";
constexpr char kPlanter[] = "S-1-5-21-1004336348-1177238915-682003330-1001";
constexpr char kOtherUser[] = "S-1-5-21-1004336348-1177238915-682003330-1002";
constexpr char kDir[] = "\"C:\\\\ProgramData\\\\KorvelTessaron\\\\";

OpenedFileFacts File(std::string owner, std::uint64_t size = 120, std::uint32_t names = 1, bool link = false) {
  OpenedFileFacts facts;
  facts.owner = std::move(owner);
  facts.size = size;
  facts.names = names;
  facts.link = link;
  return facts;
}

OpenedFileFacts Folder(std::string owner, bool link = false) {
  OpenedFileFacts facts = File(std::move(owner));
  facts.regular = false;
  facts.directory = true;
  facts.link = link;
  return facts;
}

// What a reader as SYSTEM (the service, its agent) accepts.
const config::FileRules kSystemReads{config::kMaxSmallFileBytes, config::TrustedOwners(kSystem, kSystem)};

struct ReadRow {
  const char* item;
  const char* moment;
  OpenedFileFacts facts;
  FileRefusal expected;
  const char* line;  // after "Agent: " in service.log; empty when used
};

TEST(AttackTableTest, WhatTheSystemAgentReads) {
  const std::vector<ReadRow> rows = {
      {"korvel-client.json", "planted before installation, folder kept (owner read on the handle)", File(kPlanter),
       FileRefusal::kUntrustedOwner,
       "\"C:\\\\ProgramData\\\\KorvelTessaron\\\\korvel-client.json\" geh\xC3\xB6rt "
       "S-1-5-21-1004336348-1177238915-682003330-1001 \xE2\x80\x93 nicht verwendet"},
      {"korvel-client.json", "copied by the elevated installer", File(kAdmins), FileRefusal::kNone, ""},
      {"korvel-client.json", "swapped for a link between check and read (one handle, link not followed)",
       File(kSystem, 120, 1, true), FileRefusal::kLink,
       "\"C:\\\\ProgramData\\\\KorvelTessaron\\\\korvel-client.json\" ist eine Verkn\xC3\xBCpfung \xE2\x80\x93 nicht "
       "verwendet"},
      {"state.json", "planted between service starts", File(kPlanter), FileRefusal::kUntrustedOwner,
       "\"C:\\\\ProgramData\\\\KorvelTessaron\\\\state.json\" geh\xC3\xB6rt "
       "S-1-5-21-1004336348-1177238915-682003330-1001 \xE2\x80\x93 nicht verwendet"},
      {"state.json", "hard link to a file the planter keeps writing", File(kSystem, 120, 2), FileRefusal::kSecondName,
       "\"C:\\\\ProgramData\\\\KorvelTessaron\\\\state.json\" hat 2 Namen \xE2\x80\x93 nicht verwendet"},
      {"state.json", "written by the agent itself", File(kSystem), FileRefusal::kNone, ""},
      {"state.json", "owner unreadable", File(""), FileRefusal::kUntrustedOwner,
       "\"C:\\\\ProgramData\\\\KorvelTessaron\\\\state.json\" geh\xC3\xB6rt niemandem \xE2\x80\x93 nicht verwendet"},
      {"state.json", "a multi-GB file while an agent runs", File(kSystem, 5ull << 30), FileRefusal::kTooLarge,
       "\"C:\\\\ProgramData\\\\KorvelTessaron\\\\state.json\" ist zu gro\xC3\x9F (5368709120 Bytes) \xE2\x80\x93 "
       "nicht verwendet"},
      {"agent.pid", "planted between service starts, naming another user's window", File(kOtherUser, 4),
       FileRefusal::kUntrustedOwner,
       "\"C:\\\\ProgramData\\\\KorvelTessaron\\\\agent.pid\" geh\xC3\xB6rt "
       "S-1-5-21-1004336348-1177238915-682003330-1002 \xE2\x80\x93 nicht verwendet"},
      {"command.txt", "a directory in its place", Folder(kPlanter), FileRefusal::kNotRegular,
       "\"C:\\\\ProgramData\\\\KorvelTessaron\\\\command.txt\" ist keine Datei \xE2\x80\x93 nicht verwendet"},
  };
  for (const ReadRow& row : rows) {
    SCOPED_TRACE(std::string(row.item) + ", " + row.moment);
    const FileRefusal refusal = config::JudgeOpenedFile(row.facts, kSystemReads);
    EXPECT_EQ(refusal, row.expected);
    const std::string name = std::string(kDir) + row.item + "\"";
    EXPECT_EQ(config::RefusalLine(refusal, name, row.facts), row.line);
  }
}

TEST(AttackTableTest, AnAgentRunningAsAUserReadsItsOwnAndTheServicesFilesOnly) {
  const config::FileRules user_reads{config::kMaxSmallFileBytes, config::TrustedOwners(kPlanter, kPlanter)};
  EXPECT_EQ(config::JudgeOpenedFile(File(kSystem), user_reads), FileRefusal::kNone);
  EXPECT_EQ(config::JudgeOpenedFile(File(kPlanter), user_reads), FileRefusal::kNone);
  EXPECT_EQ(config::JudgeOpenedFile(File(kOtherUser), user_reads), FileRefusal::kUntrustedOwner);
  // The state is his to read while his agent runs, never to write: a
  // SYSTEM agent trusts it afterwards.
  for (const config::UserGrant& grant : config::AgentUserGrants()) {
    if (grant.file == "state.json" || grant.file == "korvel-client.json") {
      EXPECT_EQ(grant.rights, config::kReadOnly) << grant.file;
    }
    EXPECT_EQ(grant.rights & 0x10000u /*DELETE*/, 0u) << grant.file;
  }
}

struct FolderRow {
  const char* moment;
  OpenedFileFacts facts;
  bool kept;  // else moved aside and made anew
};

TEST(AttackTableTest, TheDataFolder) {
  const std::vector<std::string> machine = config::TrustedOwners("", kSystem);
  const std::vector<FolderRow> rows = {
      {"made by the window of a user before installation", Folder(kPlanter), false},
      {"made by the service", Folder(kSystem), true},
      {"made by the elevated installer", Folder(kAdmins), true},
      {"a junction planted in its place", Folder(kSystem, true), false},
      {"a file planted in its place", File(kSystem), false},
      {"owner unreadable", Folder(""), false},
  };
  for (const FolderRow& row : rows) {
    EXPECT_EQ(config::TrustedMachineFolder(row.facts, machine), row.kept) << row.moment;
  }
  // Files in a folder that is kept: moved aside unless SYSTEM's or the
  // administrators' (the installing user's own account is not enough:
  // the service runs as SYSTEM and never re-owns a file).
  const config::FileRules kept{UINT64_MAX, machine};
  EXPECT_EQ(config::JudgeOpenedFile(File(kPlanter), kept), FileRefusal::kUntrustedOwner);
  EXPECT_EQ(config::JudgeOpenedFile(File(kAdmins, 5ull << 30), kept), FileRefusal::kNone);  // a long log
  EXPECT_EQ(config::AsideName("state.json", "20261217013644", 1), "state.json.fremd-20261217013644");
  EXPECT_EQ(config::AsideName("KorvelTessaron", "20261217013644", 2), "KorvelTessaron.fremd-20261217013644-2");
}

TEST(AttackTableTest, StaleAgentIdNamingAnotherProgram) {
  const char* ours = "C:\\Program Files\\Velmora\\velmora.exe";
  const struct {
    const char* moment;
    const char* image;
    const char* user;
    bool ended;
  } rows[] = {
      {"our agent left from the last service run", ours, kSystem, true},
      {"same, path spelled in other case", "c:\\program files\\velmora\\VELMORA.EXE", kSystem, true},
      {"planted ID: another user's window started from our copy", ours, kOtherUser, false},
      {"planted ID: a velmora.exe of the user's own", "C:\\Users\\u\\Downloads\\velmora.exe", kSystem, false},
      {"ID reused by another program", "C:\\Windows\\System32\\svchost.exe", kSystem, false},
      {"image or user unreadable", "", kSystem, false},
      {"image or user unreadable", ours, "", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(MayEndStaleAgent(row.image, ours, row.user, kSystem), row.ended) << row.moment;
  }
}

TEST(AttackTableTest, QuitEventOwners) {
  // Made by the service, an agent running as a user trusts it and
  // quitAllAgents can set it.
  EXPECT_TRUE(base::TrustedObjectOwner(kSystem, kPlanter));
  EXPECT_TRUE(base::TrustedObjectOwner(kSystem, kSystem));
  // Made first by a user: the service does not trust it (and says so).
  EXPECT_FALSE(base::TrustedObjectOwner(kPlanter, kSystem));
}

TEST(AttackTableTest, ARelayForgesLogLinesThroughTheDeviceId) {
  const std::string forged = "4711\r\n2026-12-17 01:00:00 Dienst gestartet";
  const std::array<logging::Arg, 3> args{logging::Arg(true), logging::Arg(forged), logging::Arg("")};
  EXPECT_EQ(logging::Format("Agent: Verbindung=%v als ID %s %s", args),
            "Agent: Verbindung=true als ID 4711\\x0d\\x0a2026-12-17 01:00:00 Dienst gestartet ");
}

}  // namespace
}  // namespace service
