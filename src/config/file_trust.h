#pragma once
// What a process that others may not steer accepts from the file system.
// The checks are made on the handle that is then used (never by path first),
// so nothing can be swapped in between; this file only decides, on facts the
// platform layer read from that handle. Pure.
//
// A file is used only if it is
//   - a regular file (no directory, device, pipe or socket),
//   - no link of any kind (symbolic link, junction, other reparse point),
//   - its one and only name (a hard link would let a user who made it point
//     our name at a file of someone else, or keep a way to change it),
//   - no larger than the reader's limit (a planted multi-GB file must not
//     exhaust memory), and
//   - where owners are checked: owned by one of the trusted owners.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace config {

// What the platform layer found on the open handle.
struct OpenedFileFacts {
  bool regular = true;        // a plain file (not a directory, device, pipe...)
  bool directory = false;
  bool link = false;          // a symbolic link, junction or other reparse point
  std::uint32_t names = 1;    // hard links (names) of the file
  std::uint64_t size = 0;
  std::string owner;          // "S-1-5-18" (Windows) or "uid:0" (POSIX); empty: unknown
};

enum class FileRefusal { kNone, kNotRegular, kLink, kSecondName, kTooLarge, kUntrustedOwner };

struct FileRules {
  std::uint64_t max_bytes = 0;
  // Empty: owners are not checked. Otherwise the file's owner must be one
  // of these; an unknown owner is refused too (nobody vouches for it).
  std::vector<std::string> trusted_owners;
};

FileRefusal JudgeOpenedFile(const OpenedFileFacts& facts, const FileRules& rules);

// Why a file was not used, for the log ("… gehört S-1-5-21-… – nicht
// verwendet"). `name` is the file's path as UTF-8.
std::string RefusalLine(FileRefusal refusal, std::string_view name, const OpenedFileFacts& facts);

// The limit of every whole-file read: configuration, state, status and
// process-ID files are a few hundred bytes.
inline constexpr std::uint64_t kMaxSmallFileBytes = 64 * 1024;

// The owners a privileged process trusts: the local system account, the
// administrators, and what it itself is (its account and its default
// owner, which add nothing for SYSTEM or an elevated administrator; for an
// agent that runs as a user they are that user's own files). Empty entries
// are left out.
std::vector<std::string> TrustedOwners(std::string_view own_user, std::string_view own_default_owner);

// Where a file or folder that may not be used is moved, next to it:
// "<name>.fremd-<stamp>" and, when that is taken, "-2", "-3"...
std::string AsideName(std::string_view name, std::string_view stamp, int attempt);

}  // namespace config
