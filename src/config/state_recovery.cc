#include "config/state_recovery.h"

#include <array>
#include <cstdio>
#include <thread>
#include <utility>

#include "config/config_files.h"
#include "config/records.h"
#include "config/file_io.h"
#include "proto/json_reader.h"
#include "text/quote.h"

namespace config {
namespace {

// A new name is tried when the first is taken (two broken files within one
// second, or a name someone else made); ten is plenty.
constexpr int kMoveAsideAttempts = 10;

std::string Quoted(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return text::Quote(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

std::string ReadProblem(const base::Error& err) {
  if (err.kind() == base::ErrorKind::kTooLarge) {
    return "größer als " + std::to_string(kMaxStateFileBytes) + " Bytes";
  }
  return err.message();
}

LoadedState LeftInPlace(std::string message) {
  LoadedState loaded;
  loaded.outcome = StateFileOutcome::kLeftInPlace;
  loaded.log.push_back(std::move(message));
  return loaded;
}

}  // namespace

StateFileAccess StateFileAccess::System() {
  return {
      [](const std::filesystem::path& path, std::size_t max_bytes) { return ReadWholeFile(path, max_bytes); },
      &RenameWithoutReplacing,
      [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); },
      [] { return std::chrono::system_clock::now(); },
  };
}

std::string StateContentProblem(std::string_view content, core::State& state) {
  state = {};
  content = StripByteOrderMark(content);
  // No fields: fails only when the text is not JSON or not an object.
  if (proto::DecodeJsonObject(content, {})) return "kein JSON-Objekt";
  core::State identity;
  const std::array<proto::JsonField, 2> identity_fields{{
      {"deviceId", &identity.DeviceID},
      {"deviceKey", &identity.DeviceKey},
  }};
  if (proto::DecodeJsonObject(content, identity_fields)) return "deviceId oder deviceKey hat den falschen Typ";
  // The server knows an ID only with its key: a new key would be refused.
  if (!identity.DeviceID.empty() && identity.DeviceKey.empty()) return "Geräte-ID ohne Geräteschlüssel";
  (void)DecodeState(content, state);  // a wrongly typed fixedKey stays empty
  return {};
}

std::string BrokenStateFileName(std::chrono::system_clock::time_point when, int attempt) {
  using namespace std::chrono;
  const auto second = floor<seconds>(when);
  const auto day = floor<days>(second);
  const year_month_day date{day};
  const hh_mm_ss time{second - day};
  std::array<char, 32> stamp{};
  std::snprintf(stamp.data(), stamp.size(), "%04d%02u%02u-%02d%02d%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  std::string name = std::string(kBrokenStateFilePrefix) + stamp.data();
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name;
}

LoadedState loadStateKeepingBroken(const std::filesystem::path& data_dir) {
  return loadStateKeepingBroken(data_dir, StateFileAccess::System());
}

LoadedState loadStateKeepingBroken(const std::filesystem::path& data_dir, const StateFileAccess& access) {
  const std::filesystem::path file = data_dir / kStateFileName;
  base::Result<std::string> content = base::Error("not read");
  int tries = 0;
  for (;;) {
    content = access.read(file, kMaxStateFileBytes);
    ++tries;
    if (content.ok()) break;
    const base::ErrorKind kind = content.error().kind();
    if (kind == base::ErrorKind::kNotFound) return {};
    // Other failures may pass too (a file being replaced denies access for a
    // moment); only the size will not change.
    if (kind == base::ErrorKind::kTooLarge || tries == kStateReadTries) break;
    access.wait(kStateReadRetryWait);
  }

  std::string problem;
  if (content.ok()) {
    LoadedState loaded;
    problem = StateContentProblem(*content, loaded.state);
    if (problem.empty()) {
      loaded.outcome = StateFileOutcome::kUsed;
      if (tries > 1) {
        loaded.log.push_back("Zustandsdatei " + Quoted(file) + " erst beim " + std::to_string(tries) +
                             ". Versuch lesbar");
      }
      return loaded;
    }
  } else if (content.error().kind() == base::ErrorKind::kBusy) {
    // Whole, most likely, and only held by someone: never moved, never replaced.
    return LeftInPlace("Zustandsdatei " + Quoted(file) + " nicht lesbar (" + content.error().message() +
                       ") – unverändert gelassen, neue Identität nur für diesen Lauf");
  } else {
    problem = ReadProblem(content.error());
  }

  const std::chrono::system_clock::time_point when = access.now();
  base::Error err;
  for (int attempt = 1; attempt <= kMoveAsideAttempts; ++attempt) {
    const std::filesystem::path target = data_dir / BrokenStateFileName(when, attempt);
    err = access.rename(file, target);
    if (err.ok()) {
      LoadedState loaded;
      loaded.outcome = StateFileOutcome::kMovedAside;
      loaded.moved_to = target;
      loaded.log.push_back("Zustandsdatei " + Quoted(file) + " unbrauchbar (" + problem + ") – beiseitegelegt als " +
                           Quoted(target) + ", neue Identität");
      return loaded;
    }
    if (err.kind() == base::ErrorKind::kNotFound) return {};  // gone meanwhile: nothing left to keep
  }
  return LeftInPlace("Zustandsdatei " + Quoted(file) + " unbrauchbar (" + problem + "), Beiseitelegen fehlgeschlagen (" +
                     err.message() + ") – unverändert gelassen, neue Identität nur für diesen Lauf");
}

std::function<void(const core::State&)> stateSaver(const std::filesystem::path& data_dir, const LoadedState& loaded) {
  if (loaded.outcome == StateFileOutcome::kLeftInPlace) return [](const core::State&) {};
  return [data_dir](const core::State& state) { saveState(data_dir, state); };
}

}  // namespace config
