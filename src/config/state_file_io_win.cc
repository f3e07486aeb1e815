#include <windows.h>

#include <cstdint>

#include "config/security_win.h"
#include "config/state_file_io.h"

namespace config {
namespace {

base::ErrorKind KindOf(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return base::ErrorKind::kNotFound;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return base::ErrorKind::kBusy;
    default:
      return base::ErrorKind::kOther;
  }
}

base::Error PathError(const char* what, const std::filesystem::path& path) {
  const DWORD err = GetLastError();
  const std::string name = PathText(path);
  SetLastError(err);  // for LastError's text, whatever PathText did
  return base::Error(LastError(std::string(what) + " " + name).message(), KindOf(err));
}

base::Error TooLarge(const std::filesystem::path& path, std::size_t max_bytes) {
  return base::Error(PathText(path) + ": larger than " + std::to_string(max_bytes) + " bytes",
                     base::ErrorKind::kTooLarge);
}

}  // namespace

base::Result<std::string> ReadFileUpTo(const std::filesystem::path& path, std::size_t max_bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return PathError("CreateFileW", path);
  struct Closer {
    HANDLE handle;
    ~Closer() { CloseHandle(handle); }
  } closer{file};
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return PathError("GetFileSizeEx", path);
  if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes) return TooLarge(path, max_bytes);
  std::string content;
  char buffer[4096];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &read, nullptr)) return PathError("ReadFile", path);
    if (read == 0) return content;
    content.append(buffer, read);
    if (content.size() > max_bytes) return TooLarge(path, max_bytes);  // grew since it was measured
  }
}

base::Error RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing `to` makes the move fail.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return PathError("MoveFileExW", from);
  return {};
}

}  // namespace config
