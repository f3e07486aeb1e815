#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/append_file.h"

namespace logging {

base::Error AppendToFile(const std::filesystem::path& path, std::string_view bytes) {
  // Never through a link, never into a file with a second name.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return base::Error(std::string("open: ") + std::strerror(errno));
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
    ::close(fd);
    return base::Error("not a plain file: " + path.string());
  }
  // One write: a second write for a remainder could land after another
  // process's line.
  const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  const int write_errno = errno;
  ::close(fd);
  if (n < 0) return base::Error(std::string("write: ") + std::strerror(write_errno));
  if (static_cast<std::size_t>(n) != bytes.size()) return base::Error("short write");
  return {};
}

}  // namespace logging
