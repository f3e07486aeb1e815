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
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  BOOL Close() { return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)); }

 private:
  HANDLE handle_;
};

base::Error PathError(std::string_view what, const std::filesystem::path& path) {
  return LastError(std::string(what) + " " + PathText(path));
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

}  // namespace

base::Result<std::string> ReadWholeFile(const std::filesystem::path& path) {
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
  if (!file.valid()) return PathError("CreateFileW", path);
  std::string content;
  char buffer[8192];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) return PathError("ReadFile", path);
    if (read == 0) break;
    content.append(buffer, read);
  }
  return content;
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
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened at all.
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return PathError("CreateFileW", path);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(file.get(), &info) != 0;
  const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  base::Result<std::string> result = base::Error("not a small plain file: " + PathText(path));
  if (known && IsPlainFile(info) && size <= max_bytes) {
    std::string content;
    char buffer[256];
    for (;;) {
      DWORD read = 0;
      if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) {
        result = PathError("ReadFile", path);
        break;
      }
      if (read == 0) {
        result = std::move(content);
        break;
      }
      content.append(buffer, read);
      if (content.size() > max_bytes) break;  // grew since it was measured
    }
  }
  // Deleted through this handle: the entry that was looked at, not whatever
  // may have taken its name since.
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition);
  return result;
}

base::Error MakeDirectory(const std::filesystem::path& path, FileMode mode) {
  base::Result<SecurityDescriptor> security = MakeSecurityDescriptor(mode, true);
  if (!security.ok() && (mode & 077) == 0) return security.error();
  if (!CreateDirectoryW(path.c_str(), security.ok() ? security->attributes() : nullptr)) {
    return PathError("CreateDirectoryW", path);
  }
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
