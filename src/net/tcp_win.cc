// Winsock backend of DialTcp: name lookup, a non-blocking connect bounded by
// the timeout, then keep-alive every 30 s and no Nagle delay.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <memory>
#include <string>

#include "net/dial.h"
#include "net/handles_win.h"
#include "net/socket_stream_win.h"
#include "net/system_error_win.h"
#include "base/wide_text_win.h"
#include "net/winsock_win.h"

namespace net {
namespace {

// In milliseconds, used both as the idle time before the first probe and as the interval between
// probes.
constexpr ULONG kKeepAliveMillis = 30'000;

struct AddrInfoDeleter {
  void operator()(ADDRINFOW* info) const { FreeAddrInfoW(info); }
};
using UniqueAddrInfo = std::unique_ptr<ADDRINFOW, AddrInfoDeleter>;

// Brackets the host when it contains a colon, so "::1" with port 443 gives "[::1]:443" and
// "example.org" with port 80 gives "example.org:80". The result only names the stream and its
// errors; the lookup takes host and port separately.
std::string HostPort(const std::string& host, std::uint16_t port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

void EnableKeepAlive(SOCKET s) {
  // Tuning only: a socket without it still works, so failures are ignored.
  BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
  // The fields are on/off, idle time and probe interval; 1 turns these per-socket values on.
  tcp_keepalive values{1, kKeepAliveMillis, kKeepAliveMillis};
  DWORD returned = 0;
  WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr);
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

// Connects `s` to `addr` before `deadline`. Returns 0, WSAETIMEDOUT for the
// deadline, or the Winsock error of the attempt.
int ConnectBefore(SOCKET s, const ADDRINFOW& addr, Clock::time_point deadline) {
  // Non-blocking mode makes connect return at once, so select can bound the wait by the deadline.
  u_long non_blocking = 1;
  if (ioctlsocket(s, FIONBIO, &non_blocking) != 0) return WSAGetLastError();
  if (connect(s, addr.ai_addr, static_cast<int>(addr.ai_addrlen)) == 0) return 0;
  int code = WSAGetLastError();
  // WSAEWOULDBLOCK means the attempt is still in progress; any other code is a final failure for
  // this address.
  if (code != WSAEWOULDBLOCK) return code;
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) return WSAETIMEDOUT;
    // Rounded up so that a sub-microsecond remainder still waits 1 µs instead of spinning on a
    // zero timeout. For example, 1.5 s left gives a timeval of 1 s and 500000 µs.
    const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - now).count();
    timeval tv{static_cast<long>(left / 1'000'000), static_cast<long>(left % 1'000'000)};
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    // Winsock reports a finished connect as writable and a failed one in the exception set;
    // Winsock ignores the first argument.
    const int ready = select(0, nullptr, &writable, &failed, &tv);
    if (ready == SOCKET_ERROR) return WSAGetLastError();
    if (ready == 0) continue;  // the loop head decides whether time is up
    int error = 0;
    int len = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0) return WSAGetLastError();
    if (error != 0) return error;
    // A socket in the failure set with SO_ERROR still zero is reported as refused.
    if (FD_ISSET(s, &failed)) return WSAECONNREFUSED;
    return 0;
  }
}

}  // namespace

base::Result<std::unique_ptr<Stream>> DialTcp(const std::string& host, std::uint16_t port,
                                              std::chrono::milliseconds timeout) {
  // The deadline is fixed once, so the lookup and every address attempt share one timeout budget.
  const auto deadline = Clock::now() + timeout;
  const std::string address = HostPort(host, port);
  if (auto err = win::StartWinsock()) return err;

  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* found = nullptr;
  const int lookup = GetAddrInfoW(base::WideFromUtf8(host).c_str(), std::to_wstring(port).c_str(), &hints, &found);
  // The list is owned before the lookup result is checked, so it is freed on every return path.
  UniqueAddrInfo addresses(found);
  if (lookup != 0) return win::SystemError("dial tcp: lookup " + host, static_cast<unsigned long>(lookup));

  // This is reported when the lookup yields no address to try.
  int last_error = WSAEHOSTUNREACH;
  for (const ADDRINFOW* a = addresses.get(); a != nullptr; a = a->ai_next) {
    win::UniqueSocket s(WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    if (!s.valid()) {
      last_error = WSAGetLastError();
      continue;
    }
    last_error = ConnectBefore(s.get(), *a, deadline);
    // A timeout ends the loop, since later addresses would meet the same spent deadline.
    if (last_error == WSAETIMEDOUT) break;
    if (last_error != 0) continue;
    // Keep-alive and no-delay are applied only to the socket that connected.
    EnableKeepAlive(s.get());
    return win::MakeSocketStream(std::move(s), address);
  }
  // Otherwise the error from the last address tried is reported.
  if (last_error == WSAETIMEDOUT) return base::Error::Timeout("dial tcp " + address + ": i/o timeout");
  return win::SystemError("dial tcp " + address, static_cast<unsigned long>(last_error));
}

}  // namespace net
