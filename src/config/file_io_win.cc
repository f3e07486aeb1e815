#include <windows.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "config/file_io.h"
#include "config/security_win.h"

namespace config {
namespace {

// Owns a file handle. Move-only.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (valid()) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle& operator=(FileHandle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  BOOL Close() { return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)); }

 private:
  HANDLE handle_;
};

// ERROR_CANNOT_BREAK_OPLOCK; MinGW's headers lack it.
constexpr DWORD kCannotBreakOplock = 802;

// Missing and busy (held without sharing, locked, or under another
// process's opportunistic lock) are told apart: callers retry a busy file.
base::ErrorKind KindOf(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return base::ErrorKind::kNotFound;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case kCannotBreakOplock:
      return base::ErrorKind::kBusy;
    default:
      return base::ErrorKind::kOther;
  }
}

base::Error PathError(std::string_view what, const std::filesystem::path& path) {
  const DWORD err = GetLastError();
  const std::string name = PathText(path);
  SetLastError(err);  // for LastError's text, whatever PathText did
  return base::Error(LastError(std::string(what) + " " + name).message(), KindOf(err));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A file with one name, no link and no directory.
bool IsPlainFile(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
         info.nNumberOfLinks == 1;
}

bool IsPlainFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(file, &info) && IsPlainFile(info);
}

base::Error WriteAndClose(FileHandle& file, std::string_view data, Durability durability,
                          const std::filesystem::path& path) {
  while (!data.empty()) {
    const DWORD chunk = data.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(file.get(), data.data(), chunk, &written, nullptr)) return PathError("WriteFile", path);
    data.remove_prefix(written);
  }
  if (durability == Durability::kFlushToDisk && !FlushFileBuffers(file.get())) {
    return PathError("FlushFileBuffers", path);
  }
  if (!file.Close()) return PathError("CloseHandle", path);
  return {};
}

// Reads what is left of `file`, failing once it exceeds `max_bytes` (the
// file may have grown since it was measured).
base::Result<std::string> ReadAtMost(HANDLE file, std::uint64_t max_bytes, const std::filesystem::path& path) {
  std::string content;
  char buffer[8192];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &read, nullptr)) return PathError("ReadFile", path);
    if (read == 0) return content;
    content.append(buffer, read);
    if (content.size() > max_bytes) {
      return base::Error("grew past its limit: " + PathText(path), base::ErrorKind::kTooLarge);
    }
  }
}

}  // namespace

base::Result<std::string> ReadWholeFile(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // No sharing for writers: what is judged below stays what is read. Delete
  // is shared, so a writer that replaces the file by a rename (the status
  // file, every second) is not refused: the name moves on, the handle keeps
  // the file that was judged.
  FileHandle file(OpenWithoutWaiting(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING));
  if (!file.valid()) return PathError("CreateFileW", path);
  if (base::Error refused = CheckOpenedFile(file.get(), path, max_bytes)) return refused;
  return ReadAtMost(file.get(), max_bytes, path);
}

base::Error WriteWholeFile(const std::filesystem::path& path, std::string_view data, FileMode mode,
                           Durability durability) {
  const bool private_mode = (mode & 077) == 0;
  base::Result<SecurityDescriptor> security = MakeSecurityDescriptor(mode, false);
  if (!security.ok() && private_mode) return security.error();
  SECURITY_ATTRIBUTES* attributes = security.ok() ? security->attributes() : nullptr;
  const DWORD access = GENERIC_WRITE | (private_mode ? WRITE_DAC : 0);
  FileHandle file(CreateFileW(path.c_str(), access, kShareAll, attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return PathError("CreateFileW", path);
  // An existing file keeps its access list on CREATE_ALWAYS; a key file must not.
  if (GetLastError() == ERROR_ALREADY_EXISTS && private_mode) {
    if (auto err = ApplySecurity(file.get(), mode, false)) return err;
  }
  return WriteAndClose(file, data, durability, path);
}

base::Error WriteFreshFile(const std::filesystem::path& path, std::string_view data, FileMode mode,
                           Durability durability) {
  // DeleteFileW removes a link itself, never its target; a directory of that
  // name stays and makes the creation below fail.
  DeleteFileW(path.c_str());
  base::Result<SecurityDescriptor> security = MakeSecurityDescriptor(mode, false);
  if (!security.ok() && (mode & 077) == 0) return security.error();
  // CREATE_NEW never opens what is there already, a link included; with
  // FILE_FLAG_OPEN_REPARSE_POINT nothing is followed either way. No sharing:
  // nobody else gets a handle while it is written.
  FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, security.ok() ? security->attributes() : nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return PathError("CreateFileW", path);
  if (!IsPlainFile(file.get())) return base::Error("not a plain file: " + PathText(path));
  return WriteAndClose(file, data, durability, path);
}

base::Result<std::string> TakeSmallFile(const std::filesystem::path& path, std::size_t max_bytes) {
  // DELETE only where this process may delete (not an agent running as a
  // user, whose grant is read and write).
  FileHandle file(OpenWithoutWaiting(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, OPEN_EXISTING));
  if (!file.valid() && GetLastError() == ERROR_ACCESS_DENIED) {
    file = FileHandle(OpenWithoutWaiting(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING));
  }
  if (!file.valid()) return PathError("CreateFileW", path);
  OpenedFileFacts facts;
  if (!ReadFacts(file.get(), &facts)) return PathError("GetFileInformationByHandle", path);
  const FileRefusal refusal = JudgeOpenedFile(facts, FileRules{max_bytes, TrustedFileOwners()});
  if (refusal != FileRefusal::kNone) {
    // Deleted through this handle: the entry that was looked at (a link
    // itself), not whatever may have taken its name since.
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition);
    return base::Error("not a small plain file: " + PathText(path));
  }
  base::Result<std::string> content = ReadAtMost(file.get(), max_bytes, path);
  // Emptied, not removed: the file keeps the access list the service gave it.
  if (facts.size != 0) {
    FILE_END_OF_FILE_INFO end{};
    if (!SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &end, sizeof end)) {
      return PathError("SetFileInformationByHandle", path);
    }
  }
  return content;
}

base::Error OverwriteExistingFile(const std::filesystem::path& path, std::string_view data) {
  FileHandle file(OpenWithoutWaiting(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, OPEN_EXISTING));
  if (!file.valid()) return PathError("CreateFileW", path);
  if (!IsPlainFile(file.get())) return base::Error("not a plain file: " + PathText(path));
  FILE_END_OF_FILE_INFO end{};
  if (!SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &end, sizeof end)) {
    return PathError("SetFileInformationByHandle", path);
  }
  return WriteAndClose(file, data, Durability::kNone, path);
}

base::Error MakeDirectory(const std::filesystem::path& path, FileMode mode) {
  base::Result<SecurityDescriptor> security = MakeSecurityDescriptor(mode, true);
  if (!security.ok() && (mode & 077) == 0) return security.error();
  if (!CreateDirectoryW(path.c_str(), security.ok() ? security->attributes() : nullptr)) {
    return PathError("CreateDirectoryW", path);
  }
  return {};
}

base::Error RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing `to` makes the move fail.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return PathError("MoveFileExW", from);
  return {};
}

base::Error AtomicReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // While another process has the old file open (the window reads the status
  // file every second) it cannot be replaced; readers hold it for moments
  // only, so try again briefly rather than lose the new content.
  constexpr int kTries = 25;
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    const DWORD err = GetLastError();
    if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) || attempt == kTries) {
      return PathError("MoveFileExW", from);
    }
    Sleep(20);
  }
}

}  // namespace config
