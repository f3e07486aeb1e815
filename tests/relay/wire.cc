// The relay's fault moves on the socket under a connection.

#include "relay/relay.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

namespace relay {

base::Error Wire::WriteRaw(std::span<const std::uint8_t> bytes) {
  const net::ConstBuffer buffers[] = {bytes};
  return stream_->Write(buffers);
}

void Wire::CloseStream() { (void)stream_->Close(); }

#ifdef _WIN32

void Wire::HalfClose() { (void)shutdown(static_cast<SOCKET>(socket_), SD_SEND); }

void Wire::Reset() {
  // Winsock aborts only in closesocket(), and the stream owns the socket: the
  // nearest here is a zero linger time and the end of both directions.
  const linger abort{1, 0};
  (void)setsockopt(static_cast<SOCKET>(socket_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                   sizeof abort);
  (void)shutdown(static_cast<SOCKET>(socket_), SD_BOTH);
}

std::size_t Wire::Unread() const {
  u_long pending = 0;
  (void)ioctlsocket(static_cast<SOCKET>(socket_), FIONREAD, &pending);
  return pending;
}

#else

void Wire::HalfClose() { (void)shutdown(socket_, SHUT_WR); }

void Wire::Reset() {
  // Dissolving the association of an established TCP socket sends a reset
  // without closing the descriptor, which the stream still owns.
  sockaddr unspec{};
  unspec.sa_family = AF_UNSPEC;
  (void)connect(socket_, &unspec, sizeof unspec);
}

std::size_t Wire::Unread() const {
  int pending = 0;
  if (ioctl(socket_, SIOCINQ, &pending) != 0) return 0;
  return static_cast<std::size_t>(pending);
}

#endif

}  // namespace relay
