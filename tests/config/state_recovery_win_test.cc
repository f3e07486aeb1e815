// "state.json" held open without sharing by another program (a backup tool,
// a virus scanner, an editor): read once it is let go, never replaced while
// it is held.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "config/config_files.h"
#include "config/file_helpers.h"
#include "config/state_recovery.h"
#include "config/temp_dir.h"

namespace config {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadTestFile;
using testsupport::WriteTestFile;

const std::string kKey(64, 'c');
const std::string kGood = "{\"deviceId\":\"987654321\",\"deviceKey\":\"" + kKey + "\",\"fixedKey\":\"\"}";

// Opened for reading with no sharing at all: nobody else may read, write,
// rename or delete it until it is closed.
HANDLE HoldWithoutSharing(const fs::path& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(StateRecoveryWinTest, FileHeldForAMomentIsReadOnceLetGo) {
  testsupport::TempDir temp;
  WriteTestFile(temp.path() / kStateFileName, kGood);
  HANDLE held = HoldWithoutSharing(temp.path() / kStateFileName);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread release([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::CloseHandle(held);
  });
  const LoadedState loaded = loadStateKeepingBroken(temp.path());
  release.join();
  EXPECT_EQ(loaded.outcome, StateFileOutcome::kUsed);
  EXPECT_EQ(loaded.state, (core::State{"987654321", kKey, ""}));
  ASSERT_EQ(loaded.log.size(), 1u);
  EXPECT_NE(loaded.log[0].find("Versuch lesbar"), std::string::npos) << loaded.log[0];
}

TEST(StateRecoveryWinTest, FileHeldForLongIsLeftAndNeverReplaced) {
  testsupport::TempDir temp;
  WriteTestFile(temp.path() / kStateFileName, kGood);
  HANDLE held = HoldWithoutSharing(temp.path() / kStateFileName);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const LoadedState loaded = loadStateKeepingBroken(temp.path());
  EXPECT_EQ(loaded.outcome, StateFileOutcome::kLeftInPlace);
  EXPECT_EQ(loaded.state, core::State{});
  ASSERT_EQ(loaded.log.size(), 1u);
  EXPECT_NE(loaded.log[0].find("unverändert gelassen"), std::string::npos) << loaded.log[0];
  // The client's new identity: its saves go nowhere, also once the file is free.
  const auto save = stateSaver(temp.path(), loaded);
  save(core::State{"", std::string(64, 'd'), ""});
  ::CloseHandle(held);
  save(core::State{"111222333", std::string(64, 'd'), ""});
  EXPECT_EQ(ReadTestFile(temp.path() / kStateFileName), kGood);
  // The next start has the old identity back.
  EXPECT_EQ(loadStateKeepingBroken(temp.path()).state, (core::State{"987654321", kKey, ""}));
}

TEST(StateRecoveryWinTest, BrokenFileHeldWithoutDeleteSharingStaysWhereItIs) {
  testsupport::TempDir temp;
  WriteTestFile(temp.path() / kStateFileName, "{\"deviceId\":\"1\",\"deviceKey\":");
  // Others may read it, but not rename it.
  HANDLE held = ::CreateFileW((temp.path() / kStateFileName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const LoadedState loaded = loadStateKeepingBroken(temp.path());
  ::CloseHandle(held);
  EXPECT_EQ(loaded.outcome, StateFileOutcome::kLeftInPlace);
  ASSERT_EQ(loaded.log.size(), 1u);
  EXPECT_NE(loaded.log[0].find("Beiseitelegen fehlgeschlagen"), std::string::npos) << loaded.log[0];
  EXPECT_EQ(ReadTestFile(temp.path() / kStateFileName), "{\"deviceId\":\"1\",\"deviceKey\":");
}

}  // namespace
}  // namespace config
