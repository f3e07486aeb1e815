#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "config/state_file_io.h"

namespace config {
namespace {

base::ErrorKind KindOf(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return base::ErrorKind::kNotFound;
    case EAGAIN:
    case EBUSY:
    case ETXTBSY:
    case EMFILE:
    case ENFILE:
      return base::ErrorKind::kBusy;
    default:
      return base::ErrorKind::kOther;
  }
}

base::Error ErrnoError(const char* what, const std::filesystem::path& path, int err) {
  return base::Error(std::string(what) + " " + path.string() + ": " + std::strerror(err), KindOf(err));
}

base::Error TooLarge(const std::filesystem::path& path, std::size_t max_bytes) {
  return base::Error(path.string() + ": larger than " + std::to_string(max_bytes) + " bytes",
                     base::ErrorKind::kTooLarge);
}

}  // namespace

base::Result<std::string> ReadFileUpTo(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK: a FIFO in the file's place must not block the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ErrnoError("open", path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info{};
  if (::fstat(fd, &info) != 0) return ErrnoError("fstat", path, errno);
  if (!S_ISREG(info.st_mode)) return ErrnoError("open", path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return TooLarge(path, max_bytes);
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoError("read", path, errno);
    if (n == 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
    if (content.size() > max_bytes) return TooLarge(path, max_bytes);  // grew since it was measured
  }
}

base::Error RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return ErrnoError("rename", from, err);
  // A file system without RENAME_NOREPLACE: a second name, then drop the
  // first; link() never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) return ErrnoError("link", to, errno);
  if (::unlink(from.c_str()) != 0) return ErrnoError("unlink", from, errno);
  return {};
}

}  // namespace config
