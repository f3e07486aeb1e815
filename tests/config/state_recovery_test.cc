// Broken, busy and foreign state files: the identity in "state.json" is never
// overwritten unread, and survives a file that is busy for a moment.
#include "config/state_recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config_files.h"
#include "config/file_helpers.h"
#include "config/records.h"
#include "config/file_io.h"
#include "config/temp_dir.h"

namespace config {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testsupport::ReadTestFile;
using testsupport::WriteTestFile;

const std::string kKey(64, 'a');
const std::string kNewKey(64, 'b');
// Matches EncodeState's output for an ID, a 64-character key and an empty fixed key, so a kept
// file can be compared byte for byte with what the code writes.
const std::string kGood = "{\n  \"deviceId\": \"123456789\",\n  \"deviceKey\": \"" + kKey + "\",\n  \"fixedKey\": \"\"\n}";

// 2026-12-17 01:02:03 UTC.
const std::chrono::system_clock::time_point kNow =
    std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} + std::chrono::hours{1} + std::chrono::minutes{2} +
    std::chrono::seconds{3};

// What window and agent do with what was loaded: the client makes a key when
// there is none and saves the state at once.
core::State StartClient(const fs::path& dir, const LoadedState& loaded) {
  core::State state = loaded.state;
  // Only an empty key leads to a new key and a save; a loaded key is used as it is, with no write.
  if (state.DeviceKey.empty()) {
    state.DeviceKey = kNewKey;
    // The saver is built from the directory and the load outcome, so what it does depends on how
    // the file was found.
    stateSaver(dir, loaded)(state);
  }
  return state;
}

// Every file of `dir` by name, with its bytes.
std::vector<std::pair<std::string, std::string>> Files(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    // Subdirectories are listed as "<dir>" instead of being read; sorting by name makes the
    // comparison independent of directory order.
    files.emplace_back(entry.path().filename().string(), entry.is_regular_file() ? ReadTestFile(entry.path()) : "<dir>");
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(StateContentTest, WhatMakesAStateFileUnusable) {
  struct Case {
    const char* name;
    std::string content;
    std::string problem;
    core::State state;
  };
  // The state starts as {"x","y","z"}, so each row shows that it is replaced, never merged: fields
  // the text lacks come back empty, and on any problem all three are empty. An empty problem means
  // usable. "{}" and "null" mean no identity yet, and a wrongly typed fixedKey is dropped while ID
  // and key stay. A mistyped deviceId or deviceKey, an ID with an empty or null key, and anything
  // that is not a JSON object, the UTF-16 row included, are problems.
  const Case cases[] = {
      {"written form", kGood, "", {"123456789", kKey, ""}},
      {"byte-order mark", "\xEF\xBB\xBF" + kGood, "", {"123456789", kKey, ""}},
      {"no identity yet", "{}", "", {}},
      {"null", "null", "", {}},
      {"key only", R"({"deviceKey":"k"})", "", {"", "k", ""}},
      {"wrongly typed fixedKey", R"({"deviceId":"1","deviceKey":"k","fixedKey":7})", "", {"1", "k", ""}},
      {"empty", "", "kein JSON-Objekt", {}},
      {"truncated", kGood.substr(0, 40), "kein JSON-Objekt", {}},
      {"array", "[1]", "kein JSON-Objekt", {}},
      {"UTF-16", std::string("\xFF\xFE{\0}\0", 6), "kein JSON-Objekt", {}},
      {"numeric deviceKey", R"({"deviceId":"1","deviceKey":5})", "deviceId oder deviceKey hat den falschen Typ", {}},
      {"object deviceId", R"({"deviceId":{},"deviceKey":"k"})", "deviceId oder deviceKey hat den falschen Typ", {}},
      {"ID without key", R"({"deviceId":"1","deviceKey":""})", "Geräte-ID ohne Geräteschlüssel", {}},
      {"ID with null key", R"({"deviceId":"1","deviceKey":null})", "Geräte-ID ohne Geräteschlüssel", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::State state{"x", "y", "z"};
    EXPECT_EQ(StateContentProblem(c.content, state), c.problem);
    EXPECT_EQ(state, c.state);
  }
}

TEST(StateContentTest, BrokenFileNameSaysWhatAndWhen) {
  // The name carries kNow to the second; attempt 1 adds no suffix, and later attempts add "-N".
  // Milliseconds are dropped, so 999 ms later still gives the same second.
  EXPECT_EQ(BrokenStateFileName(kNow, 1), "state.json.broken-20261217-010203");
  EXPECT_EQ(BrokenStateFileName(kNow + milliseconds(999), 3), "state.json.broken-20261217-010203-3");
}

// The file system as a script: each read gives the next result, each rename
// the next error; waits are counted, never slept.
class ScriptedAccess {
 public:
  // The deques are the script: once one read is left it repeats forever, and once renames run out
  // every rename succeeds.
  std::deque<base::Result<std::string>> reads;
  std::deque<base::Error> renames;
  int read_count = 0;
  std::vector<milliseconds> waits;
  std::vector<std::pair<fs::path, fs::path>> renamed;

  StateFileAccess Access() {
    return {
        [this](const fs::path&, std::size_t max_bytes) -> base::Result<std::string> {
          // Every read must be capped at kMaxStateFileBytes, so the loader has to pass that limit.
          EXPECT_EQ(max_bytes, kMaxStateFileBytes);
          ++read_count;
          // The last scripted read repeats, so a single busy entry stays busy for every retry.
          base::Result<std::string> next = reads.size() > 1 ? reads.front() : reads.back();
          if (reads.size() > 1) reads.pop_front();
          return next;
        },
        [this](const fs::path& from, const fs::path& to) {
          // Every attempted rename is recorded, failed ones too, so the test can check their
          // source and whether any move was tried.
          renamed.emplace_back(from, to);
          if (renames.empty()) return base::Error();
          base::Error next = renames.front();
          renames.pop_front();
          return next;
        },
        [this](milliseconds wait) { waits.push_back(wait); },
        [] { return kNow; },
    };
  }
};

// The expected lines spell paths as "data/...": on Windows the separator is
// a backslash, which the quoting doubles.
std::string NativeSeparators(std::string line) {
  if (fs::path::preferred_separator == '/') return line;
  // Searching for a quote before "data/" hits only path starts. The step of 7 skips the whole
  // replacement (a quote, "data" and two backslashes), so the text just inserted is never matched
  // again.
  for (std::size_t at = 0; (at = line.find("\"data/", at)) != std::string::npos; at += 7) {
    line.replace(at, 6, "\"data\\\\");
  }
  return line;
}

// The loader decides by the error's kind, while the message appears in brackets in the log line.
base::Error Kind(base::ErrorKind kind, const char* message) { return base::Error(message, kind); }

TEST(StateRecoveryTest, DecisionTable) {
  using base::ErrorKind;
  const fs::path dir = "data";
  const fs::path broken = dir / "state.json.broken-20261217-010203";
  struct Case {
    const char* name;
    std::vector<base::Result<std::string>> reads;  // the last one repeats
    std::vector<base::Error> renames;
    StateFileOutcome outcome;
    core::State state;
    int reads_made;
    fs::path moved_to;
    std::vector<std::string> log;
  };
  const base::Error busy = Kind(ErrorKind::kBusy, "sharing violation");
  // Busy and other read errors are retried up to kStateReadTries times. A lasting busy leaves the
  // file in place, while a lasting other error is moved aside; oversize and broken content are
  // moved aside after one read. A rename failing with "exists" moves on to the "-2" name, a rename
  // reporting not found counts as a missing file, and a busy rename leaves the file in place.
  const Case cases[] = {
      {"missing", {Kind(ErrorKind::kNotFound, "no file")}, {}, StateFileOutcome::kMissing, {}, 1, {}, {}},
      {"good", {kGood}, {}, StateFileOutcome::kUsed, {"123456789", kKey, ""}, 1, {}, {}},
      {"busy for a moment", {busy, busy, kGood}, {}, StateFileOutcome::kUsed, {"123456789", kKey, ""}, 3, {},
       {"Zustandsdatei \"data/state.json\" erst beim 3. Versuch lesbar"}},
      {"denied for a moment", {Kind(ErrorKind::kOther, "denied"), kGood}, {}, StateFileOutcome::kUsed,
       {"123456789", kKey, ""}, 2, {}, {"Zustandsdatei \"data/state.json\" erst beim 2. Versuch lesbar"}},
      {"busy for long", {busy}, {}, StateFileOutcome::kLeftInPlace, {}, kStateReadTries, {},
       {"Zustandsdatei \"data/state.json\" nicht lesbar (sharing violation) – unverändert gelassen, neue Identität "
        "nur für diesen Lauf"}},
      {"unreadable for long", {Kind(ErrorKind::kOther, "denied")}, {}, StateFileOutcome::kMovedAside, {},
       kStateReadTries, broken,
       {"Zustandsdatei \"data/state.json\" unbrauchbar (denied) – beiseitegelegt als "
        "\"data/state.json.broken-20261217-010203\", neue Identität"}},
      {"huge", {Kind(ErrorKind::kTooLarge, "too large")}, {}, StateFileOutcome::kMovedAside, {}, 1, broken,
       {"Zustandsdatei \"data/state.json\" unbrauchbar (größer als 65536 Bytes) – beiseitegelegt als "
        "\"data/state.json.broken-20261217-010203\", neue Identität"}},
      {"truncated", {std::string(kGood.substr(0, 30))}, {}, StateFileOutcome::kMovedAside, {}, 1, broken,
       {"Zustandsdatei \"data/state.json\" unbrauchbar (kein JSON-Objekt) – beiseitegelegt als "
        "\"data/state.json.broken-20261217-010203\", neue Identität"}},
      {"name taken", {std::string("{")}, {Kind(ErrorKind::kOther, "exists")}, StateFileOutcome::kMovedAside, {}, 1,
       dir / "state.json.broken-20261217-010203-2",
       {"Zustandsdatei \"data/state.json\" unbrauchbar (kein JSON-Objekt) – beiseitegelegt als "
        "\"data/state.json.broken-20261217-010203-2\", neue Identität"}},
      {"gone before the move", {std::string("{")}, {Kind(ErrorKind::kNotFound, "gone")}, StateFileOutcome::kMissing, {}, 1, {},
       {}},
      {"cannot be moved",
       {std::string(R"({"deviceId":"1","deviceKey":5})")},
       std::vector<base::Error>(10, busy),
       StateFileOutcome::kLeftInPlace,
       {},
       1,
       {},
       {"Zustandsdatei \"data/state.json\" unbrauchbar (deviceId oder deviceKey hat den falschen Typ), "
        "Beiseitelegen fehlgeschlagen (sharing violation) – unverändert gelassen, neue Identität nur für diesen "
        "Lauf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedAccess script;
    script.reads.assign(c.reads.begin(), c.reads.end());
    script.renames.assign(c.renames.begin(), c.renames.end());
    // The scripted access stands in for the file system, so the directory "data" need not exist.
    const LoadedState loaded = loadStateKeepingBroken(dir, script.Access());
    std::vector<std::string> log = c.log;
    for (std::string& line : log) line = NativeSeparators(line);
    EXPECT_EQ(loaded.outcome, c.outcome);
    EXPECT_EQ(loaded.state, c.state);
    EXPECT_EQ(script.read_count, c.reads_made);
    // Each read after the first is preceded by one kStateReadRetryWait; with a single read the
    // expected vector is empty.
    EXPECT_EQ(script.waits, std::vector<milliseconds>(c.reads_made - 1, kStateReadRetryWait));
    EXPECT_EQ(loaded.moved_to, c.moved_to);
    EXPECT_EQ(loaded.log, log);
    // Only "state.json" itself may ever be the source of a rename.
    for (const auto& [from, to] : script.renamed) EXPECT_EQ(from, dir / "state.json");
    // A file that was read whole, or is only busy, is never moved.
    EXPECT_EQ(!script.renamed.empty(), !c.moved_to.empty() || !c.renames.empty());
  }
}

// Real files: whatever "state.json" held is still in the folder after the
// client made and saved its new identity, and a whole identity is kept.
TEST(StateRecoveryTest, OldFileIsNeverLost) {
  struct Case {
    const char* name;
    std::string content;
    bool identity_kept;
  };
  // "huge" pads the content past kMaxStateFileBytes, so the whole identity inside it is moved
  // aside unread.
  const Case cases[] = {
      {"written form", kGood, true},
      {"byte-order mark", "\xEF\xBB\xBF" + kGood, true},
      {"truncated", kGood.substr(0, kGood.size() - 3), false},
      {"numeric deviceKey", R"({"deviceId":"123456789","deviceKey":12})", false},
      {"ID without key", R"({"deviceId":"123456789"})", false},
      {"huge", "{\"deviceId\":\"123456789\",\"deviceKey\":\"" + kKey + "\",\"pad\":\"" +
                   std::string(kMaxStateFileBytes, ' ') + "\"}",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir temp;
    WriteTestFile(temp.path() / kStateFileName, c.content);
    const LoadedState loaded = loadStateKeepingBroken(temp.path());
    const core::State state = StartClient(temp.path(), loaded);
    if (c.identity_kept) {
      EXPECT_EQ(loaded.outcome, StateFileOutcome::kUsed);
      EXPECT_EQ(state, (core::State{"123456789", kKey, ""}));
      // A used file is not rewritten: its bytes, byte-order mark included, stay as they were.
      EXPECT_EQ(ReadTestFile(temp.path() / kStateFileName), c.content);
      continue;
    }
    EXPECT_EQ(loaded.outcome, StateFileOutcome::kMovedAside);
    EXPECT_EQ(state, (core::State{"", kNewKey, ""}));
    EXPECT_EQ(loaded.moved_to.parent_path(), temp.path());
    // Exactly two entries remain: the new state in EncodeState form and the moved-aside copy with
    // the old bytes.
    EXPECT_EQ(Files(temp.path()), (std::vector<std::pair<std::string, std::string>>{
                                      {kStateFileName, EncodeState(state)},
                                      {loaded.moved_to.filename().string(), c.content},
                                  }));
    EXPECT_EQ(loaded.log.size(), 1u);
    for (const std::string& line : loaded.log) EXPECT_NE(line.find("beiseitegelegt als"), std::string::npos) << line;
    // The next start reads the new identity and leaves the kept file alone.
    const LoadedState again = loadStateKeepingBroken(temp.path());
    EXPECT_EQ(again.outcome, StateFileOutcome::kUsed);
    EXPECT_EQ(again.state, state);
    EXPECT_EQ(ReadTestFile(loaded.moved_to), c.content);
  }
}

// A directory named "state.json" cannot be read as a file; it is renamed whole with its contents,
// and the client's save then creates a real file in its place.
TEST(StateRecoveryTest, FolderInTheFilesPlaceIsMovedAsideToo) {
  testsupport::TempDir temp;
  fs::create_directory(temp.path() / kStateFileName);
  WriteTestFile(temp.path() / kStateFileName / "inside", "x");
  const LoadedState loaded = loadStateKeepingBroken(temp.path());
  EXPECT_EQ(loaded.outcome, StateFileOutcome::kMovedAside);
  EXPECT_EQ(ReadTestFile(loaded.moved_to / "inside"), "x");
  StartClient(temp.path(), loaded);
  EXPECT_EQ(loadStateKeepingBroken(temp.path()).state.DeviceKey, kNewKey);
}

TEST(StateRecoveryTest, NothingIsSavedOverAFileLeftInPlace) {
  testsupport::TempDir temp;
  WriteTestFile(temp.path() / kStateFileName, kGood);
  LoadedState loaded;
  // The outcome is set by hand, with no load, to show that the saver acts on the outcome alone:
  // kLeftInPlace writes nothing over the good file, while kMissing overwrites it.
  loaded.outcome = StateFileOutcome::kLeftInPlace;
  StartClient(temp.path(), loaded);
  EXPECT_EQ(Files(temp.path()), (std::vector<std::pair<std::string, std::string>>{{kStateFileName, kGood}}));
  loaded.outcome = StateFileOutcome::kMissing;
  StartClient(temp.path(), loaded);
  EXPECT_EQ(ReadTestFile(temp.path() / kStateFileName), EncodeState({"", kNewKey, ""}));
}

// ReadWholeFile reports kNotFound also for a missing parent folder, kTooLarge for a 10-byte file
// under a limit of 9, and kOther for a directory. RenameWithoutReplacing fails on an existing
// target and leaves both files untouched.
TEST(StateFileIoTest, ReadKindsAndRenameNeverReplaces) {
  testsupport::TempDir temp;
  const fs::path file = temp.path() / "f";
  EXPECT_EQ(ReadWholeFile(file, 10).error().kind(), base::ErrorKind::kNotFound);
  EXPECT_EQ(ReadWholeFile(temp.path() / "missing" / "f", 10).error().kind(), base::ErrorKind::kNotFound);
  WriteTestFile(file, "0123456789");
  EXPECT_EQ(*ReadWholeFile(file, 10), "0123456789");
  EXPECT_EQ(ReadWholeFile(file, 9).error().kind(), base::ErrorKind::kTooLarge);
  EXPECT_EQ(ReadWholeFile(temp.path(), 10).error().kind(), base::ErrorKind::kOther);

  WriteTestFile(temp.path() / "g", "other");
  EXPECT_FALSE(RenameWithoutReplacing(file, temp.path() / "g").ok());
  EXPECT_EQ(ReadTestFile(temp.path() / "g"), "other");
  EXPECT_EQ(ReadTestFile(file), "0123456789");
  EXPECT_TRUE(RenameWithoutReplacing(file, temp.path() / "h").ok());
  EXPECT_EQ(ReadTestFile(temp.path() / "h"), "0123456789");
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace config
