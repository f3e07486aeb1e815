// Loopback listener over POSIX sockets. Accept waits in poll() on the
// listening socket and an eventfd that Close signals; the socket is closed
// only in the destructor, never under a waiting thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "net/deadline.h"
#include "net/socket_stream.h"
#include "support/tcp_listener.h"

namespace testsupport {
namespace {

std::string ErrnoText(const char* op) { return std::string(op) + ": " + std::strerror(errno); }

class PosixTcpListener final : public TcpListener {
 public:
  PosixTcpListener(int fd, int wake, std::uint16_t port) : fd_(fd), wake_(wake), port_(port) {}
  ~PosixTcpListener() override {
    ::close(fd_);
    ::close(wake_);
  }
  PosixTcpListener(const PosixTcpListener&) = delete;
  PosixTcpListener& operator=(const PosixTcpListener&) = delete;

  std::uint16_t Port() const override { return port_; }

  base::Result<Accepted> AcceptSocket(std::chrono::milliseconds timeout) override {
    const net::Deadline deadline = net::Clock::now() + timeout;
    for (;;) {
      if (closed_.load()) return base::Error::Closed("accept: listener closed");
      const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) return Accepted{net::WrapSocket(fd), fd};
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
        return base::Error(ErrnoText("accept"));
      }
      const auto now = net::Clock::now();
      if (net::Passed(deadline, now)) return base::Error::Timeout("accept: i/o timeout");
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (poll(fds, 2, net::PollTimeoutMillis(deadline, now)) < 0 && errno != EINTR) {
        return base::Error(ErrnoText("poll"));
      }
    }
  }

  void Close() override {
    if (closed_.exchange(true)) return;
    (void)eventfd_write(wake_, 1);  // left set: every later wait wakes too
  }

 private:
  const int fd_;
  const int wake_;
  const std::uint16_t port_;
  std::atomic<bool> closed_{false};
};

}  // namespace

base::Result<std::unique_ptr<TcpListener>> TcpListener::Listen(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::Error(ErrnoText("socket"));
  const int on = 1;
  (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, SOMAXCONN) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    base::Error err(ErrnoText("listen"));
    ::close(fd);
    return err;
  }
  const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    base::Error err(ErrnoText("eventfd"));
    ::close(fd);
    return err;
  }
  return std::unique_ptr<TcpListener>(std::make_unique<PosixTcpListener>(fd, wake, ntohs(addr.sin_port)));
}

}  // namespace testsupport
