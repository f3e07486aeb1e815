#include "service/status_file.h"

#include <array>
#include <chrono>
#include <thread>
#include <utility>

#include "config/file_access.h"
#include "config/file_io.h"
#include "proto/json_reader.h"
#include "proto/json_writer.h"

namespace service {

std::string EncodeStatusFile(const SvcStatusFile& status) {
  proto::JsonObjectWriter writer(proto::JsonObjectWriter::Style::kIndented);
  writer.String("id", status.ID)
      .String("password", status.Password)
      .Bool("connected", status.Connected)
      .Bool("inSession", status.InSession)
      .Bool("hasFixed", status.HasFixed)
      .String("err", status.Err);
  return std::move(writer).Finish();
}

bool DecodeStatusFile(std::string_view text, SvcStatusFile* out) {
  const std::array<proto::JsonField, 6> fields{{
      {"id", &out->ID},
      {"password", &out->Password},
      {"connected", &out->Connected},
      {"inSession", &out->InSession},
      {"hasFixed", &out->HasFixed},
      {"err", &out->Err},
  }};
  return proto::DecodeJsonObject(text, fields).ok();
}

std::filesystem::path StatusFilePath(const std::filesystem::path& machine_dir) {
  return machine_dir / kStatusFileName;
}

std::filesystem::path CommandFilePath(const std::filesystem::path& machine_dir) {
  return machine_dir / kCommandFileName;
}

void WriteStatusFile(const std::filesystem::path& machine_dir, const SvcStatusFile& status) {
  (void)config::MakeDirectories(machine_dir, config::kSharedDirMode);
  const std::filesystem::path temp = machine_dir / kStatusTempFileName;
  const std::string content = EncodeStatusFile(status);
  if (config::WriteFreshFile(temp, content, config::kSharedFileMode)) {
    // An agent running as a user may not add entries to the directory; the
    // service granted it the status file itself.
    (void)config::OverwriteExistingFile(StatusFilePath(machine_dir), content);
    return;
  }
  (void)config::AtomicReplace(temp, StatusFilePath(machine_dir));
}

bool ReadStatusFile(const std::filesystem::path& machine_dir, SvcStatusFile* out) {
  *out = {};
  const base::Result<std::string> content = config::ReadWholeFile(StatusFilePath(machine_dir));
  if (!content.ok()) return false;
  return DecodeStatusFile(*content, out);
}

bool WriteDisconnectCommand(const std::filesystem::path& machine_dir) {
  // The service made the file, with write access for users; only where it
  // did not (no service yet) is one made.
  const std::filesystem::path path = CommandFilePath(machine_dir);
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (config::OverwriteExistingFile(path, kDisconnectCommand).ok()) return true;
    if (!config::EntryExists(path)) {
      return config::WriteFreshFile(path, kDisconnectCommand, config::kSharedFileMode).ok();
    }
    // The agent holds it for the moment it takes a command.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace service
