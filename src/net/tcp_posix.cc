// TCP streams over POSIX sockets. Sockets are non-blocking; every wait is a
// poll() on the socket plus an eventfd that Close and deadline changes signal,
// so a blocked call wakes without the descriptor being closed under it (the
// descriptor is only closed in the destructor).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "net/deadline.h"
#include "net/dial.h"
#include "net/socket_stream.h"

namespace net {
namespace {

// Seconds of idleness before the first keep-alive probe, and between probes.
constexpr int kKeepAliveSeconds = 30;

// A move-only owner of a descriptor, where -1 means none. release hands the number over without
// closing it, as done for a connected socket passed to WrapSocket.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    // The self-move check keeps a descriptor from being closed by its own move.
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The system's error text in the usual lower-case form ("connection refused").
std::string ErrnoText(int err) {
  std::string text = std::error_code(err, std::generic_category()).message();
  // "Connection refused" becomes "connection refused", while a text starting with two capitals
  // keeps both.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z'))) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

std::string HostPort(const std::string& host, std::uint16_t port) {
  // Any colon marks an IPv6 literal: "::1" with port 443 gives "[::1]:443".
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string SockaddrText(const sockaddr_storage& addr) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    return HostPort(text, ntohs(in.sin_port));
  }
  if (addr.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    return HostPort(text, ntohs(in6.sin6_port));
  }
  // Any family other than IPv4 and IPv6 is shown as "?".
  return "?";
}

// "127.0.0.1:40000->127.0.0.1:8080", for error messages.
std::string ConnectionName(int fd) {
  sockaddr_storage local{}, remote{};
  socklen_t local_len = sizeof local, remote_len = sizeof remote;
  std::string name;
  name += getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) == 0 ? SockaddrText(local) : "?";
  name += "->";
  name += getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remote_len) == 0 ? SockaddrText(remote) : "?";
  return name;
}

void Signal(int event_fd) {
  // Adding 1 makes the eventfd readable, which wakes a poll on it. A descriptor that could not be
  // created (-1) is skipped.
  if (event_fd >= 0) (void)eventfd_write(event_fd, 1);
}

void Drain(int event_fd) {
  eventfd_t value;
  (void)eventfd_read(event_fd, &value);
}

class SocketStream final : public Stream {
 public:
  explicit SocketStream(UniqueFd fd) : fd_(std::move(fd)) {
    const int flags = fcntl(fd_.get(), F_GETFL);
    // The socket is made non-blocking whatever mode it came in. If fcntl fails the mode is left
    // unchanged.
    if (flags >= 0) (void)fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK);
    name_ = "tcp " + ConnectionName(fd_.get());
    read_wake_ = UniqueFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    write_wake_ = UniqueFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    // A missing eventfd does not fail construction; check then returns this error from every Read
    // and Write.
    if (!read_wake_.valid() || !write_wake_.valid()) broken_ = base::Error("eventfd: " + ErrnoText(errno));
  }
  ~SocketStream() override { Close(); }

  base::Result<std::size_t> Read(std::span<std::uint8_t> out) override {
    std::lock_guard lock(read_mu_);
    for (;;) {
      if (auto err = check("read", read_deadline_)) return err;
      // The empty case comes after check, so an empty read still reports closed, broken or timed
      // out.
      if (out.empty()) return std::size_t{0};
      const ssize_t n = recv(fd_.get(), out.data(), out.size(), 0);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) {
        // After Close, shutdown makes recv return 0, which is reported as closed rather than as
        // end of stream.
        if (closed_.load()) return closedError("read");
        return base::Error::EndOfStream();
      }
      const int err = errno;
      if (err == EINTR) continue;
      if (err == EAGAIN || err == EWOULDBLOCK) {
        if (auto wait_err = wait(POLLIN, read_wake_.get(), "read", read_deadline_)) return wait_err;
        continue;
      }
      return failure("read", err);
    }
  }

  base::Error Write(std::span<const ConstBuffer> buffers) override {
    std::lock_guard lock(write_mu_);
    std::vector<iovec> iov;
    for (const ConstBuffer& b : buffers) {
      // Empty buffers are dropped, so a Write with nothing to send returns after one check without
      // calling sendmsg.
      if (!b.empty()) iov.push_back({const_cast<std::uint8_t*>(b.data()), b.size()});
    }
    std::size_t first = 0;
    for (;;) {
      if (auto err = check("write", write_deadline_)) return err;
      if (first == iov.size()) return {};
      msghdr msg{};
      msg.msg_iov = iov.data() + first;
      // At most IOV_MAX entries per sendmsg; the rest go out in later rounds.
      msg.msg_iovlen = std::min<std::size_t>(iov.size() - first, IOV_MAX);
      // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
      const ssize_t n = sendmsg(fd_.get(), &msg, MSG_NOSIGNAL);
      if (n >= 0) {
        auto sent = static_cast<std::size_t>(n);
        while (first < iov.size() && sent >= iov[first].iov_len) sent -= iov[first++].iov_len;
        if (sent > 0) {
          iov[first].iov_base = static_cast<std::uint8_t*>(iov[first].iov_base) + sent;
          iov[first].iov_len -= sent;
        }
        continue;
      }
      const int err = errno;
      if (err == EINTR) continue;
      if (err == EAGAIN || err == EWOULDBLOCK) {
        if (auto wait_err = wait(POLLOUT, write_wake_.get(), "write", write_deadline_)) return wait_err;
        continue;
      }
      return failure("write", err);
    }
  }

  void SetReadDeadline(Deadline deadline) override {
    // The deadline is stored before signalling, so a woken waiter rereads the new value rather
    // than re-arming with the old one.
    read_deadline_.Set(deadline);
    Signal(read_wake_.get());
  }

  void SetWriteDeadline(Deadline deadline) override {
    write_deadline_.Set(deadline);
    Signal(write_wake_.get());
  }

  base::Error Close() override {
    // exchange lets only the first call proceed; later calls return success.
    if (closed_.exchange(true)) return {};
    // shutdown() tells the peer at once; the descriptor itself stays open
    // until the destructor, so no other thread can poll a reused number.
    (void)shutdown(fd_.get(), SHUT_RDWR);
    // Both wakes fire so that blocked polls return and see closed_ in their next check.
    Signal(read_wake_.get());
    Signal(write_wake_.get());
    return {};
  }

 private:
  base::Error closedError(const char* op) const {
    return base::Error::Closed(std::string(op) + " " + name_ + ": use of closed network connection");
  }

  base::Error failure(const char* op, int err) const {
    // Once closed, a failing call reports closed, because shutdown makes the socket calls fail
    // with their own errors.
    if (closed_.load()) return closedError(op);
    return base::Error(std::string(op) + " " + name_ + ": " + ErrnoText(err));
  }

  base::Error check(const char* op, const AtomicDeadline& deadline) const {
    // The order matters: a broken stream outranks a closed one, and a closed one outranks a passed
    // deadline.
    if (broken_) return broken_;
    if (closed_.load()) return closedError(op);
    if (Passed(deadline.Get(), Clock::now())) {
      return base::Error::Timeout(std::string(op) + " " + name_ + ": i/o timeout");
    }
    return {};
  }

  // Waits until the socket is ready for `events`, Close is called or the
  // deadline passes. Deadline changes re-arm the wait.
  base::Error wait(short events, int wake_fd, const char* op, const AtomicDeadline& deadline) {
    for (;;) {
      if (auto err = check(op, deadline)) return err;
      pollfd fds[2] = {{fd_.get(), events, 0}, {wake_fd, POLLIN, 0}};
      const int r = poll(fds, 2, PollTimeoutMillis(deadline.Get(), Clock::now()));
      if (r < 0) {
        if (errno == EINTR) continue;
        return failure(op, errno);
      }
      // Draining after a wake keeps later polls from returning at once. The loop then rechecks
      // closed_ and the deadline.
      if (fds[1].revents != 0) Drain(wake_fd);
      // Any event on the socket, including an error or hang-up, ends the wait; recv or sendmsg
      // then reports the actual error.
      if (fds[0].revents != 0) return {};
    }
  }

  UniqueFd fd_;
  UniqueFd read_wake_;
  UniqueFd write_wake_;
  std::string name_;
  base::Error broken_;  // set only in the constructor
  std::atomic<bool> closed_{false};
  AtomicDeadline read_deadline_;
  AtomicDeadline write_deadline_;
  std::mutex read_mu_;   // one Read at a time
  std::mutex write_mu_;  // gathered writes never interleave
};

// These options are best effort: a failing setsockopt is ignored. TCP_NODELAY sends small writes
// without delay.
void SetConnectionOptions(int fd) {
  const int on = 1;
  const int period = kKeepAliveSeconds;
  (void)setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &period, sizeof period);
  (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &period, sizeof period);
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// One connect attempt to one address, bounded by `deadline`.
base::Result<UniqueFd> ConnectOne(const addrinfo& ai, Clock::time_point deadline, const std::string& prefix) {
  // The socket is non-blocking from the start, so connect returns EINPROGRESS and the wait can be
  // bounded by the deadline.
  UniqueFd fd(socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol));
  if (!fd.valid()) return base::Error(prefix + "socket: " + ErrnoText(errno));
  if (connect(fd.get(), ai.ai_addr, ai.ai_addrlen) == 0) return fd;
  // EINTR is treated like EINPROGRESS, since the connection attempt goes on in the background.
  if (errno != EINPROGRESS && errno != EINTR) return base::Error(prefix + "connect: " + ErrnoText(errno));
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) return base::Error::Timeout(prefix + "i/o timeout");
    pollfd p{fd.get(), POLLOUT, 0};
    const int r = poll(&p, 1, PollTimeoutMillis(deadline, now));
    if (r < 0 && errno != EINTR) return base::Error(prefix + "poll: " + ErrnoText(errno));
    // A poll timeout or EINTR loops back to the deadline check; only readiness leaves the loop.
    if (r > 0) break;
  }
  int so_error = 0;
  socklen_t len = sizeof so_error;
  // Writable only means connect has finished; SO_ERROR tells whether it succeeded.
  if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) so_error = errno;
  if (so_error != 0) return base::Error(prefix + "connect: " + ErrnoText(so_error));
  return fd;
}

// getaddrinfo() result shared with the lookup thread, which may outlive a
// dial that gave up waiting.
struct Lookup {
  // Held through shared_ptr by the dial and the lookup thread; whichever releases it last frees
  // the address list.
  ~Lookup() {
    if (list != nullptr) freeaddrinfo(list);
  }
  std::mutex mu;
  std::condition_variable finished;
  bool done = false;  // guarded by mu
  int rc = 0;
  int err = 0;
  addrinfo* list = nullptr;
};

void RunLookup(Lookup& lookup, const std::string& host, const std::string& service, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | flags;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  // errno is captured at once; it is only meaningful when the result is EAI_SYSTEM.
  const int err = errno;
  std::lock_guard lock(lookup.mu);
  lookup.rc = rc;
  lookup.err = err;
  lookup.list = list;
  // done is set last, under the mutex, so a waiter that sees it also sees rc, err and list.
  lookup.done = true;
  lookup.finished.notify_all();
}

// Resolves host names on a thread of their own, so a slow resolver cannot
// hold the dial past its deadline; address literals resolve at once.
base::Result<std::shared_ptr<Lookup>> Resolve(const std::string& host, std::uint16_t port,
                                              Clock::time_point deadline, const std::string& prefix) {
  const std::string service = std::to_string(port);
  auto lookup = std::make_shared<Lookup>();
  // A numeric-only attempt resolves address literals at once without DNS; a host name fails here
  // and goes to the thread.
  RunLookup(*lookup, host, service, AI_NUMERICHOST);
  if (lookup->rc != 0) {
    // A fresh Lookup is needed, since the first one already has done set and would end the wait at
    // once.
    lookup = std::make_shared<Lookup>();
    try {
      // The lambda holds its own copies of the shared_ptr, host and service, so the thread may
      // outlive this call.
      std::thread([lookup, host, service] { RunLookup(*lookup, host, service, 0); }).detach();
    } catch (const std::system_error&) {
      RunLookup(*lookup, host, service, 0);  // no thread to spare: wait for it here
    }
    std::unique_lock lock(lookup->mu);
    // On timeout the thread keeps running; its result is freed with the Lookup when it finishes.
    if (!lookup->finished.wait_until(lock, deadline, [&] { return lookup->done; })) {
      return base::Error::Timeout(prefix + "lookup " + host + ": i/o timeout");
    }
  }
  if (lookup->rc != 0) {
    const std::string text = lookup->rc == EAI_SYSTEM ? ErrnoText(lookup->err) : gai_strerror(lookup->rc);
    return base::Error(prefix + "lookup " + host + ": " + text);
  }
  return lookup;
}

}  // namespace

std::unique_ptr<Stream> WrapSocket(NativeSocket socket) { return std::make_unique<SocketStream>(UniqueFd(socket)); }

base::Result<std::unique_ptr<Stream>> DialTcp(const std::string& host, std::uint16_t port,
                                              std::chrono::milliseconds timeout) {
  // One deadline covers the lookup and every connect attempt.
  const auto deadline = Clock::now() + timeout;
  const std::string prefix = "dial tcp " + HostPort(host, port) + ": ";

  auto resolved = Resolve(host, port, deadline, prefix);
  if (!resolved.ok()) return resolved.error();
  const addrinfo* list = (*resolved)->list;

  std::size_t left = 0;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) ++left;

  std::optional<base::Error> first_error;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next, --left) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    // Share the remaining time among the remaining addresses (but give each
    // at least 2 s when there is that much), so one dead address cannot use
    // up the whole timeout.
    const auto remaining = deadline - now;
    // With 10 s left and 4 addresses, each gets 2.5 s. With 3 s left the floor gives 2 s, and with
    // 1 s left it gives the whole 1 s. A share never passes the overall deadline.
    const auto share = std::max<Clock::duration>(remaining / static_cast<long>(left),
                                                 std::min<Clock::duration>(remaining, std::chrono::seconds(2)));
    auto fd = ConnectOne(*ai, now + share, prefix);
    if (fd.ok()) {
      SetConnectionOptions(fd->get());
      // Ownership passes from the UniqueFd to the stream, which keeps it non-blocking.
      return WrapSocket(fd->release());
    }
    // Only the first address's error is kept for the report.
    if (!first_error) first_error = fd.error();
  }
  if (first_error) return *first_error;
  // Reached when the deadline passed before any address could be tried.
  return base::Error::Timeout(prefix + "i/o timeout");
}

}  // namespace net
