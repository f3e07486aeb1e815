#include "service/status_file.h"

#include <array>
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
  if (config::WriteFreshFile(temp, EncodeStatusFile(status), config::kSharedFileMode)) return;
  (void)config::AtomicReplace(temp, StatusFilePath(machine_dir));
}

bool ReadStatusFile(const std::filesystem::path& machine_dir, SvcStatusFile* out) {
  *out = {};
  const base::Result<std::string> content = config::ReadWholeFile(StatusFilePath(machine_dir));
  if (!content.ok()) return false;
  return DecodeStatusFile(*content, out);
}

bool WriteDisconnectCommand(const std::filesystem::path& machine_dir) {
  return config::WriteFreshFile(CommandFilePath(machine_dir), kDisconnectCommand, config::kSharedFileMode).ok();
}

}  // namespace service
