/*
 * Wraps a connected Winsock socket in a Stream whose reads and writes are overlapped operations.
 * Each blocked call waits on its operation's event, the shared close event and its direction's
 * wake event. MakeSocketStream turns the socket back to blocking mode without event selection,
 * creates the five events and hands them over; WrapSocket does this for a raw socket and
 * substitutes a FailedStream when it fails. Each Read and Write registers through Enter and
 * Activity, so Close can signal, wait for the count to reach zero and only then close the handle.
 */
#include "net/socket_stream_win.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "net/socket_stream.h"
#include "net/system_error_win.h"
#include "base/wide_text_win.h"

namespace net::win {
namespace {

// A 3 GiB Write is split into three WSABUFs of this size; a Read asks for at most this many bytes
// per call.
constexpr ULONG kMaxChunk = 1u << 30;  // keeps every length well inside ULONG and int

// Milliseconds until `deadline`, rounded up so a wait never ends early.
DWORD WaitMillis(Clock::time_point deadline, Clock::time_point now) {
  // Rounding up turns 1.2 ms left into 2 ms. A passed deadline gives 0, and the upper bound keeps
  // the value below INFINITE.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<DWORD>(std::clamp<long long>(left, 0, 0x7fffffff));
}

class SocketStream final : public Stream {
 public:
  SocketStream(UniqueSocket socket, std::string peer, UniqueKernelHandle close_event, UniqueKernelHandle read_io,
               UniqueKernelHandle read_wake, UniqueKernelHandle write_io, UniqueKernelHandle write_wake)
      : socket_(std::move(socket)), peer_(std::move(peer)), close_event_(std::move(close_event)) {
    read_.io_event = std::move(read_io);
    read_.wake = std::move(read_wake);
    write_.io_event = std::move(write_io);
    write_.wake = std::move(write_wake);
  }
  // Destruction goes through Close, so it also waits for calls still in progress.
  ~SocketStream() override { Close(); }

  base::Result<std::size_t> Read(std::span<std::uint8_t> out) override {
    std::lock_guard read_lock(read_mu_);
    // Enter runs before anything else, so even an empty read reports a closed stream; the Activity
    // below is built only after Enter succeeded.
    if (!Enter()) return ClosedError("read");
    Activity activity(*this);
    // An empty read returns before the deadline check, so it never times out and posts no receive.
    if (out.empty()) return std::size_t{0};
    if (auto err = CheckDeadline(read_, "read")) return err;

    WSABUF buf{static_cast<ULONG>(std::min<std::size_t>(out.size(), kMaxChunk)),
               reinterpret_cast<char*>(out.data())};
    DWORD flags = 0;
    Prepare(read_);
    // An immediate success also completes the overlapped operation and sets its event, so both it
    // and WSA_IO_PENDING finish in Complete.
    if (WSARecv(socket_.get(), &buf, 1, nullptr, &flags, &read_.ov, nullptr) == SOCKET_ERROR) {
      const int code = WSAGetLastError();
      if (code != WSA_IO_PENDING) return IoError("read", static_cast<unsigned long>(code));
    }
    auto done = Complete(read_, "read");
    if (!done.ok()) return done.error();
    // Zero bytes for a non-empty buffer means the peer closed its side.
    if (*done == 0) return base::Error::EndOfStream();
    return std::size_t{*done};
  }

  base::Error Write(std::span<const ConstBuffer> buffers) override {
    std::lock_guard write_lock(write_mu_);
    if (!Enter()) return ClosedError("write");
    Activity activity(*this);

    // Empty buffers add no WSABUF, so a Write with nothing to send succeeds at once without any
    // deadline check.
    std::vector<WSABUF> pending;
    for (ConstBuffer b : buffers) {
      while (!b.empty()) {
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>(b.size(), kMaxChunk));
        // WSABUF holds a non-const pointer, but WSASend only reads from it.
        pending.push_back(WSABUF{n, reinterpret_cast<char*>(const_cast<std::uint8_t*>(b.data()))});
        b = b.subspan(n);
      }
    }
    std::size_t first = 0;
    while (first < pending.size()) {
      // The deadline is checked every round, so a send that went out partly can still end in a
      // timeout after some bytes were written.
      if (auto err = CheckDeadline(write_, "write")) return err;
      // At most 1024 WSABUFs go into one WSASend; the rest follow in later rounds.
      const DWORD count = static_cast<DWORD>(std::min<std::size_t>(pending.size() - first, 1024));
      Prepare(write_);
      if (WSASend(socket_.get(), &pending[first], count, nullptr, 0, &write_.ov, nullptr) == SOCKET_ERROR) {
        const int code = WSAGetLastError();
        if (code != WSA_IO_PENDING) return IoError("write", static_cast<unsigned long>(code));
      }
      auto done = Complete(write_, "write");
      if (!done.ok()) return done.error();
      // A partial send leaves the rest for the next round.
      DWORD sent = *done;
      // With lengths 100, 50 and 200 and 120 bytes sent, the first buffer is finished (first
      // becomes 1) and the second keeps 30 bytes at offset 20.
      while (sent > 0 && first < pending.size()) {
        WSABUF& b = pending[first];
        const DWORD take = std::min<DWORD>(sent, b.len);
        b.buf += take;
        b.len -= take;
        sent -= take;
        if (b.len == 0) ++first;
      }
    }
    return {};
  }

  void SetReadDeadline(Deadline deadline) override { SetDeadline(read_, deadline); }
  void SetWriteDeadline(Deadline deadline) override { SetDeadline(write_, deadline); }

  base::Error Close() override {
    {
      std::unique_lock lock(mu_);
      if (closed_) return {};
      // Only the first Close does the work; later calls return success.
      closed_ = true;
      // The close event is manual-reset, so it stays set for every current and later waiter.
      SetEvent(close_event_.get());
      // Blocked calls see the close event, cancel their operation and leave;
      // only then may the socket handle go away.
      idle_.wait(lock, [this] { return active_ == 0; });
    }
    // Release hands the raw socket to closesocket, so the UniqueSocket will not close it a second
    // time.
    if (closesocket(socket_.Release()) == SOCKET_ERROR) {
      return SystemError("close tcp " + peer_, static_cast<unsigned long>(WSAGetLastError()));
    }
    return {};
  }

 private:
  // One per direction. The OVERLAPPED is reused for each operation and reset by Prepare.
  struct Direction {
    UniqueKernelHandle io_event;  // set when the overlapped operation completes
    UniqueKernelHandle wake;      // auto-reset; set when the deadline changes
    OVERLAPPED ov{};
    Deadline deadline;  // guarded by mu_
  };

  // Counts a call in progress so that Close keeps the socket open until it left.
  class Activity {
   public:
    explicit Activity(SocketStream& s) : s_(s) {}
    ~Activity() { s_.Leave(); }
    Activity(const Activity&) = delete;
    Activity& operator=(const Activity&) = delete;

   private:
    SocketStream& s_;
  };

  bool Enter() {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    // Each successful Enter must be matched by one Leave, which the Activity destructor provides.
    ++active_;
    return true;
  }
  void Leave() {
    std::lock_guard lock(mu_);
    // The last call to leave wakes a Close waiting on idle_.
    if (--active_ == 0) idle_.notify_all();
  }

  void SetDeadline(Direction& dir, Deadline deadline) {
    std::lock_guard lock(mu_);
    dir.deadline = deadline;
    // The wake event is auto-reset. If no call is waiting, it stays set and the next wait merely
    // rereads the deadline once.
    SetEvent(dir.wake.get());
  }

  Deadline GetDeadline(const Direction& dir) {
    std::lock_guard lock(mu_);
    return dir.deadline;
  }

  base::Error CheckDeadline(const Direction& dir, const char* op) {
    const Deadline deadline = GetDeadline(dir);
    if (deadline && Clock::now() >= *deadline) return TimeoutError(op);
    return {};
  }

  // Zeroing the OVERLAPPED and resetting its event before each operation keeps a signal left from
  // the previous one from counting as a completion.
  static void Prepare(Direction& dir) {
    dir.ov = OVERLAPPED{};
    dir.ov.hEvent = dir.io_event.get();
    ResetEvent(dir.io_event.get());
  }

  // Waits for the overlapped operation of `dir`. A passed deadline or Close
  // cancels it; data that arrived before the cancellation is still returned.
  base::Result<DWORD> Complete(Direction& dir, const char* op) {
    enum class Stop { kTimeout, kClosed, kFailed } stop;
    DWORD wait_error = 0;
    for (;;) {
      const Deadline deadline = GetDeadline(dir);
      DWORD millis = INFINITE;
      if (deadline) {
        const auto now = Clock::now();
        if (now >= *deadline) {
          stop = Stop::kTimeout;
          break;
        }
        millis = WaitMillis(*deadline, now);
      }
      const HANDLE handles[3] = {dir.io_event.get(), close_event_.get(), dir.wake.get()};
      // Index 0 is completion, 1 is Close, and 2 is a deadline change. A wake or timeout loops
      // back to reread the deadline.
      const DWORD r = WaitForMultipleObjects(3, handles, FALSE, millis);
      if (r == WAIT_OBJECT_0) return Finish(dir, op);
      if (r == WAIT_OBJECT_0 + 1) {
        stop = Stop::kClosed;
        break;
      }
      if (r == WAIT_OBJECT_0 + 2 || r == WAIT_TIMEOUT) continue;  // look at the deadline again
      wait_error = GetLastError();
      stop = Stop::kFailed;
      break;
    }
    // After a stop the operation is cancelled, and a blocking WSAGetOverlappedResult waits until
    // the system no longer uses `ov` or the caller's buffer. If it completed before the cancel
    // took effect, its byte count is returned as success.
    CancelIoEx(reinterpret_cast<HANDLE>(socket_.get()), &dir.ov);
    DWORD n = 0;
    DWORD flags = 0;
    if (WSAGetOverlappedResult(socket_.get(), &dir.ov, &n, TRUE, &flags)) return n;
    const int code = WSAGetLastError();
    // Only the abort codes are mapped to the reason for stopping; any other failure is reported as
    // an I/O error.
    if (code != WSA_OPERATION_ABORTED && code != ERROR_OPERATION_ABORTED) {
      return IoError(op, static_cast<unsigned long>(code));
    }
    switch (stop) {
      case Stop::kTimeout:
        return TimeoutError(op);
      case Stop::kClosed:
        return ClosedError(op);
      case Stop::kFailed:
        break;
    }
    // Reached when WaitForMultipleObjects itself failed; its error code is reported.
    return SystemError(std::string(op) + " tcp " + peer_, wait_error);
  }

  base::Result<DWORD> Finish(Direction& dir, const char* op) {
    DWORD n = 0;
    DWORD flags = 0;
    // The event is already set here, so there is no need to wait.
    if (WSAGetOverlappedResult(socket_.get(), &dir.ov, &n, FALSE, &flags)) return n;
    return IoError(op, static_cast<unsigned long>(WSAGetLastError()));
  }

  base::Error IoError(const char* op, unsigned long code) {
    // An aborted operation on a closed stream is reported as closed; otherwise the system's text
    // is used.
    if (code == WSA_OPERATION_ABORTED || code == ERROR_OPERATION_ABORTED) {
      std::lock_guard lock(mu_);
      if (closed_) return ClosedError(op);
    }
    return SystemError(std::string(op) + " tcp " + peer_, code);
  }
  base::Error TimeoutError(const char* op) const {
    return base::Error::Timeout(std::string(op) + " tcp " + peer_ + ": i/o timeout");
  }
  base::Error ClosedError(const char* op) const {
    return base::Error::Closed(std::string(op) + " tcp " + peer_ + ": use of closed network connection");
  }

  UniqueSocket socket_;
  const std::string peer_;
  UniqueKernelHandle close_event_;  // manual-reset; set once by Close

  std::mutex read_mu_;   // one Read at a time
  std::mutex write_mu_;  // one Write at a time
  Direction read_;       // used under read_mu_ (deadline under mu_)
  Direction write_;      // used under write_mu_ (deadline under mu_)

  std::mutex mu_;  // guards closed_, active_ and the deadlines
  std::condition_variable idle_;
  bool closed_ = false;
  int active_ = 0;
};

// Stands in for a socket that could not be wrapped: every call reports why.
class FailedStream final : public Stream {
 public:
  explicit FailedStream(base::Error error) : error_(std::move(error)) {}
  base::Result<std::size_t> Read(std::span<std::uint8_t>) override { return error_; }
  base::Error Write(std::span<const ConstBuffer>) override { return error_; }
  void SetReadDeadline(Deadline) override {}
  void SetWriteDeadline(Deadline) override {}
  // Close reports success and deadlines are ignored; only Read and Write carry the error.
  base::Error Close() override { return {}; }

 private:
  const base::Error error_;
};

UniqueKernelHandle NewEvent(bool manual_reset) {
  // Events start unsignalled. A failed CreateEventW gives an invalid handle, which the caller
  // checks.
  return UniqueKernelHandle(CreateEventW(nullptr, manual_reset ? TRUE : FALSE, FALSE, nullptr));
}

}  // namespace

std::string PeerName(SOCKET socket) {
  sockaddr_storage addr{};
  int len = sizeof addr;
  // Any failure gives "?", which then appears in every error message of the stream.
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "?";
  wchar_t text[INET6_ADDRSTRLEN + 16] = {};
  DWORD size = static_cast<DWORD>(std::size(text));
  if (WSAAddressToStringW(reinterpret_cast<sockaddr*>(&addr), static_cast<DWORD>(len), nullptr, text, &size) != 0) {
    return "?";
  }
  return base::Utf8FromWide(text);
}

base::Result<std::unique_ptr<Stream>> MakeSocketStream(UniqueSocket socket, std::string peer) {
  // An accepted socket inherits the listener's event selection and
  // non-blocking mode; overlapped calls want neither.
  WSAEventSelect(socket.get(), nullptr, 0);
  // FIONBIO with 0 selects blocking mode. Winsock refuses this while an event selection is active,
  // which is why the selection is cleared first.
  u_long blocking = 0;
  if (ioctlsocket(socket.get(), FIONBIO, &blocking) != 0) {
    return SystemError("tcp " + peer, static_cast<unsigned long>(WSAGetLastError()));
  }
  // The order is close, read completion, read wake, write completion, write wake; the wakes are
  // auto-reset. If any creation fails, the already-created handles and the socket go to their
  // owners' destructors.
  UniqueKernelHandle events[5] = {NewEvent(true), NewEvent(true), NewEvent(false), NewEvent(true), NewEvent(false)};
  for (const auto& e : events) {
    if (!e.valid()) return SystemError("CreateEvent", GetLastError());
  }
  return std::unique_ptr<Stream>(std::make_unique<SocketStream>(std::move(socket), std::move(peer),
                                                                std::move(events[0]), std::move(events[1]),
                                                                std::move(events[2]), std::move(events[3]),
                                                                std::move(events[4])));
}

}  // namespace net::win

namespace net {

std::unique_ptr<Stream> WrapSocket(NativeSocket socket) {
  const SOCKET s = static_cast<SOCKET>(socket);
  // The peer name comes from the plain handle `s`, so the order of argument evaluation does not
  // matter.
  auto stream = win::MakeSocketStream(win::UniqueSocket(s), win::PeerName(s));
  // Never returns null: on failure every Read and Write reports the error instead.
  if (!stream.ok()) return std::make_unique<win::FailedStream>(stream.error());
  return std::move(stream).value();
}

}  // namespace net
