// Loopback listener over Winsock. Accept waits on two events: the listening
// socket's FD_ACCEPT and one that Close sets; the socket is closed only in
// the destructor, never under a waiting thread.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <mutex>
#include <string>

#include "net/deadline.h"
#include "net/socket_stream.h"
#include "support/tcp_listener.h"

namespace testsupport {
namespace {

std::string WsaText(const char* op) { return std::string(op) + ": Winsock error " + std::to_string(WSAGetLastError()); }

void StartWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    (void)WSAStartup(MAKEWORD(2, 2), &data);
  });
}

class WinTcpListener final : public TcpListener {
 public:
  WinTcpListener(SOCKET socket, WSAEVENT accept_event, WSAEVENT close_event, std::uint16_t port)
      : socket_(socket), accept_event_(accept_event), close_event_(close_event), port_(port) {}
  ~WinTcpListener() override {
    closesocket(socket_);
    WSACloseEvent(accept_event_);
    WSACloseEvent(close_event_);
  }
  WinTcpListener(const WinTcpListener&) = delete;
  WinTcpListener& operator=(const WinTcpListener&) = delete;

  std::uint16_t Port() const override { return port_; }

  base::Result<Accepted> AcceptSocket(std::chrono::milliseconds timeout) override {
    const net::Deadline deadline = net::Clock::now() + timeout;
    for (;;) {
      if (closed_.load()) return base::Error::Closed("accept: listener closed");
      // Reset before accept(): accept() re-arms FD_ACCEPT while more
      // connections wait, so none is missed.
      WSAResetEvent(accept_event_);
      const SOCKET client = accept(socket_, nullptr, nullptr);
      if (client != INVALID_SOCKET) {
        // The accepted socket inherits the event selection and non-blocking
        // mode of the listener; hand it over plain.
        WSAEventSelect(client, nullptr, 0);
        u_long blocking = 0;
        ioctlsocket(client, FIONBIO, &blocking);
        return Accepted{net::WrapSocket(client), static_cast<net::NativeSocket>(client)};
      }
      if (WSAGetLastError() != WSAEWOULDBLOCK) return base::Error(WsaText("accept"));
      const auto now = net::Clock::now();
      if (net::Passed(deadline, now)) return base::Error::Timeout("accept: i/o timeout");
      const int millis = net::PollTimeoutMillis(deadline, now);
      WSAEVENT events[2] = {accept_event_, close_event_};
      WSAWaitForMultipleEvents(2, events, FALSE, millis < 0 ? WSA_INFINITE : static_cast<DWORD>(millis), FALSE);
    }
  }

  void Close() override {
    if (closed_.exchange(true)) return;
    WSASetEvent(close_event_);
  }

 private:
  const SOCKET socket_;
  const WSAEVENT accept_event_;
  const WSAEVENT close_event_;
  const std::uint16_t port_;
  std::atomic<bool> closed_{false};
};

}  // namespace

base::Result<std::unique_ptr<TcpListener>> TcpListener::Listen(std::uint16_t port) {
  StartWinsock();
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return base::Error(WsaText("socket"));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  int len = sizeof addr;
  WSAEVENT accept_event = WSA_INVALID_EVENT;
  WSAEVENT close_event = WSA_INVALID_EVENT;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, SOMAXCONN) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      (accept_event = WSACreateEvent()) == WSA_INVALID_EVENT || (close_event = WSACreateEvent()) == WSA_INVALID_EVENT ||
      WSAEventSelect(s, accept_event, FD_ACCEPT) != 0) {
    base::Error err(WsaText("listen"));
    if (accept_event != WSA_INVALID_EVENT) WSACloseEvent(accept_event);
    if (close_event != WSA_INVALID_EVENT) WSACloseEvent(close_event);
    closesocket(s);
    return err;
  }
  return std::unique_ptr<TcpListener>(
      std::make_unique<WinTcpListener>(s, accept_event, close_event, ntohs(addr.sin_port)));
}

}  // namespace testsupport
