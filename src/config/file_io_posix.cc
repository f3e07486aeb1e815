#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "config/file_io.h"

namespace config {
namespace {

// Missing and busy are told apart: callers retry a busy file.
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

base::Error ErrnoError(const std::string& what, const std::filesystem::path& path, int err) {
  return base::Error(what + " " + path.string() + ": " + std::strerror(err), KindOf(err));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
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

base::Error WriteAndClose(Fd& fd, std::string_view data, Durability durability, const std::filesystem::path& path) {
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

// The facts file_trust.h judges, from the open descriptor.
OpenedFileFacts FactsOf(const struct stat& info) {
  OpenedFileFacts facts;
  facts.regular = S_ISREG(info.st_mode);
  facts.link = S_ISLNK(info.st_mode);
  facts.names = static_cast<std::uint32_t>(info.st_nlink);
  facts.size = static_cast<std::uint64_t>(info.st_size);
  facts.owner = "uid:" + std::to_string(info.st_uid);
  return facts;
}

FileRules RulesFor(std::uint64_t max_bytes) { return FileRules{max_bytes, TrustedFileOwners()}; }

struct JudgedFile {
  OpenedFileFacts facts;
  FileRefusal refusal = FileRefusal::kNone;
};

// What the opened `fd` is, and whether it may be read: on the handle
// itself, so nothing can be swapped in between.
base::Result<JudgedFile> JudgeFd(int fd, const std::filesystem::path& path, std::uint64_t max_bytes) {
  struct stat info{};
  if (::fstat(fd, &info) != 0) return ErrnoError("fstat", path, errno);
  if (S_ISDIR(info.st_mode)) return ErrnoError("open", path, EISDIR);
  JudgedFile judged{FactsOf(info)};
  judged.refusal = JudgeOpenedFile(judged.facts, RulesFor(max_bytes));
  return judged;
}

// Reads what is left of `fd`, failing once it exceeds `max_bytes` (the
// file may have grown since it was measured).
base::Result<std::string> ReadAtMost(int fd, std::uint64_t max_bytes, const std::filesystem::path& path) {
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoError("read", path, errno);
    }
    if (n == 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
    if (content.size() > max_bytes) {
      return base::Error("grew past its limit: " + path.string(), base::ErrorKind::kTooLarge);
    }
  }
}

}  // namespace

base::Result<std::string> ReadWholeFile(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // O_NOFOLLOW: a link is refused, not followed; O_NONBLOCK: a planted FIFO
  // must not block the reader.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    const int err = errno;
    if (err == ELOOP) {
      OpenedFileFacts facts;
      facts.link = true;
      ReportFileRefusal(FileRefusal::kLink, path, facts);
    }
    return ErrnoError("open", path, err);
  }
  auto judged = JudgeFd(fd.get(), path, max_bytes);
  if (!judged.ok()) return judged.error();
  if (judged->refusal != FileRefusal::kNone) {
    ReportFileRefusal(judged->refusal, path, judged->facts);
    return base::Error("not used: " + path.string(), judged->refusal == FileRefusal::kTooLarge
                                                         ? base::ErrorKind::kTooLarge
                                                         : base::ErrorKind::kOther);
  }
  return ReadAtMost(fd.get(), max_bytes, path);
}

base::Error WriteWholeFile(const std::filesystem::path& path, std::string_view data, FileMode mode,
                           Durability durability) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) return ErrnoError("open", path, errno);
  if ((mode & 077) == 0 && ::fchmod(fd.get(), mode) != 0) return ErrnoError("chmod", path, errno);
  return WriteAndClose(fd, data, durability, path);
}

base::Error WriteFreshFile(const std::filesystem::path& path, std::string_view data, FileMode mode,
                           Durability durability) {
  // unlink removes a link itself, never its target.
  ::unlink(path.c_str());
  // O_EXCL never opens what is there already, a dangling link included.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) return ErrnoError("open", path, errno);
  if (::fchmod(fd.get(), mode) != 0) return ErrnoError("chmod", path, errno);
  return WriteAndClose(fd, data, durability, path);
}

base::Result<std::string> TakeSmallFile(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK: a planted FIFO must not block the reader.
  Fd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0 && errno == EACCES) fd = Fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    const int err = errno;
    if (err == ELOOP) ::unlink(path.c_str());  // the link, not its target
    return ErrnoError("open", path, err);
  }
  auto judged = JudgeFd(fd.get(), path, max_bytes);
  if (!judged.ok()) return judged.error();
  if (judged->refusal != FileRefusal::kNone) {
    ::unlink(path.c_str());
    return base::Error("not a small plain file: " + path.string());
  }
  base::Result<std::string> content = ReadAtMost(fd.get(), max_bytes, path);
  // Emptied, not removed: whoever may write it hands in the next command.
  if (judged->facts.size != 0 && ::ftruncate(fd.get(), 0) != 0) return ErrnoError("ftruncate", path, errno);
  return content;
}

base::Error OverwriteExistingFile(const std::filesystem::path& path, std::string_view data) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return ErrnoError("open", path, errno);
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) return ErrnoError("fstat", path, errno);
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return base::Error("not a plain file: " + path.string());
  if (::ftruncate(fd.get(), 0) != 0) return ErrnoError("ftruncate", path, errno);
  return WriteAndClose(fd, data, Durability::kNone, path);
}

base::Error MakeDirectory(const std::filesystem::path& path, FileMode mode) {
  if (::mkdir(path.c_str(), mode) != 0) return ErrnoError("mkdir", path, errno);
  return {};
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

base::Error AtomicReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return ErrnoError("rename", from, errno);
  return {};
}

}  // namespace config
