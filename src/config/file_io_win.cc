#include <windows.h>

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

base::Error MakeDirectory(const std::filesystem::path& path, FileMode mode) {
  base::Result<SecurityDescriptor> security = MakeSecurityDescriptor(mode, true);
  if (!security.ok() && (mode & 077) == 0) return security.error();
  if (!CreateDirectoryW(path.c_str(), security.ok() ? security->attributes() : nullptr)) {
    return PathError("CreateDirectoryW", path);
  }
  return {};
}

base::Error AtomicReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return PathError("MoveFileExW", from);
  }
  return {};
}

}  // namespace config
