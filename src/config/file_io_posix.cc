#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/file_io.h"

namespace config {
namespace {

base::Error ErrnoError(const std::string& what, const std::filesystem::path& path, int err) {
  return base::Error(what + " " + path.string() + ": " + std::strerror(err));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports what close reports (a late write error shows here).
  int Close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

}  // namespace

base::Result<std::string> ReadWholeFile(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return ErrnoError("open", path, errno);
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoError("read", path, errno);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

base::Error WriteWholeFile(const std::filesystem::path& path, std::string_view data, FileMode mode,
                           Durability durability) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) return ErrnoError("open", path, errno);
  if ((mode & 077) == 0 && ::fchmod(fd.get(), mode) != 0) return ErrnoError("chmod", path, errno);
  while (!data.empty()) {
    const ssize_t n = ::write(fd.get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoError("write", path, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  if (durability == Durability::kFlushToDisk && ::fsync(fd.get()) != 0) return ErrnoError("fsync", path, errno);
  if (fd.Close() != 0) return ErrnoError("close", path, errno);
  return {};
}

base::Error MakeDirectory(const std::filesystem::path& path, FileMode mode) {
  if (::mkdir(path.c_str(), mode) != 0) return ErrnoError("mkdir", path, errno);
  return {};
}

base::Error AtomicReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return ErrnoError("rename", from, errno);
  return {};
}

}  // namespace config
