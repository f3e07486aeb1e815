#pragma once
// The agent's status file ("status.json") and the window's command file
// ("command.txt") in the machine data directory.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace service {

// What the agent tells the window. Written in this member order.
struct SvcStatusFile {
  std::string ID;
  std::string Password;
  bool Connected = false;
  bool InSession = false;
  bool HasFixed = false;
  std::string Err;

  bool operator==(const SvcStatusFile&) const = default;
};

inline constexpr char kStatusFileName[] = "status.json";
inline constexpr char kStatusTempFileName[] = "status.json.tmp";
inline constexpr char kCommandFileName[] = "command.txt";
// The one command, exactly these ten bytes: no line end, nothing else.
inline constexpr std::string_view kDisconnectCommand = "disconnect";
// A command file larger than this is not read (and deleted where the reader may).
inline constexpr std::size_t kCommandFileMaxBytes = 64;

// The file's form: UTF-8 JSON, two-space indented, one member per line in
// the order id, password, connected, inSession, hasFixed, err, no line break
// after the closing brace. Pure.
std::string EncodeStatusFile(const SvcStatusFile& status);
// The JSON reading rules of the message records; true when the text decoded
// (fields are filled as far as possible either way).
bool DecodeStatusFile(std::string_view text, SvcStatusFile* out);
// What the command file's content asks for.
inline bool IsDisconnectCommand(std::string_view content) { return content == kDisconnectCommand; }

std::filesystem::path StatusFilePath(const std::filesystem::path& machine_dir);
std::filesystem::path CommandFilePath(const std::filesystem::path& machine_dir);

// Makes the directory (0755) if missing, writes "status.json.tmp" fresh
// (0644; a stale entry or a link of that name is removed first, never
// followed) and renames it onto "status.json", so a reader sees the old or
// the new whole file. Where no entry can be made (an agent running as a
// user), "status.json" is rewritten in place instead. Reports nothing.
void WriteStatusFile(const std::filesystem::path& machine_dir, const SvcStatusFile& status);
// True only if the file was read and decoded; `out` is filled as far as it
// could be in any case.
bool ReadStatusFile(const std::filesystem::path& machine_dir, SvcStatusFile* out);
// The window's disconnect request: exactly the ten bytes "disconnect",
// written into the command file the service made (in place, never through
// a link); only when there is none, a fresh one is made. False when it
// could not be written.
bool WriteDisconnectCommand(const std::filesystem::path& machine_dir);

}  // namespace service
