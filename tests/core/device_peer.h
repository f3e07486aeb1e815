#pragma once
// The relay's side of device connections for client tests: each connection
// the client makes shows up as a DevicePeer whose messages the test reads
// and answers, in its own order and time.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "proto/msg.h"
#include "relay/relay.h"

namespace coretest {

using namespace std::chrono_literals;

class DevicePeer {
 public:
  // The next message from the device (text or binary), or none on timeout
  // or once the connection has ended and everything was read.
  std::optional<ws::Message> Next(std::chrono::milliseconds timeout = 5s);
  // The next text message decoded as a Msg; binary messages are skipped.
  std::optional<proto::Msg> NextMsg(std::chrono::milliseconds timeout = 5s);
  // The next text message's raw text; binary messages are skipped.
  std::optional<std::string> NextText(std::chrono::milliseconds timeout = 5s);
  // The next binary message; text messages are kept for later.
  std::optional<std::vector<std::uint8_t>> NextBinary(std::chrono::milliseconds timeout = 5s);

  bool Send(const std::string& json);
  // Sends a ping frame with a short payload.
  bool SendPing();
  // Pings received from the device so far.
  int Pings();
  // Waits until at least `count` pings have arrived.
  bool WaitPings(int count, std::chrono::milliseconds timeout = 5s);
  void Close();
  // True once the device's side has gone (read failed) — waits up to timeout.
  bool WaitClosed(std::chrono::milliseconds timeout = 5s);

  // The relay stops reading from the device (after the message it is reading
  // now); sending goes on. Messages already read stay available.
  void Stall();
  // Bytes from the device waiting unread in the relay's socket.
  std::size_t Unread();
  // Ways in which a stalled relay drops the connection.
  enum class Drop { kFin, kReset, kTlsClose, kWsClose, kHalfFrameFin };
  void DropConnection(Drop how);
  // Lets the peer's thread end (the relay then closes the connection).
  void Release();

  // Reads `conn` until it fails or the peer is released; runs on the
  // connection's own thread. `wire` (if any) serves DropConnection and Unread.
  void serve(ws::Conn& conn, relay::Wire* wire = nullptr);

 private:
  std::optional<std::vector<std::uint8_t>> take(int opcode, std::chrono::milliseconds timeout);

  std::mutex m_;
  std::condition_variable cv_;
  ws::Conn* conn_ = nullptr;  // valid while !closed_, guarded by m_
  bool closed_ = false;
  bool stalled_ = false;
  bool released_ = false;
  relay::Wire* wire_ = nullptr;  // valid while !released_, guarded by m_
  int pings_ = 0;
  std::deque<ws::Message> inbox_;
};

class DeviceServer {
 public:
  // Plain ws, or wss with the given certificate (Linux only).
  explicit DeviceServer(std::optional<testsupport::TestCertificate> tls = std::nullopt);
  ~DeviceServer();

  std::string Url(const std::string& path = "") const { return relay_->Url(path.empty() ? "/" : path); }
  std::uint16_t Port() const { return relay_->Port(); }
  const std::optional<testsupport::TestCertificate>& Certificate() const { return cert_; }
  std::vector<relay::Request> Requests() const { return relay_->Requests(); }

  // The next connection the device made.
  std::shared_ptr<DevicePeer> Accept(std::chrono::milliseconds timeout = 5s);

 private:
  std::optional<testsupport::TestCertificate> cert_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<DevicePeer>> arrived_;
  std::vector<std::shared_ptr<DevicePeer>> all_;  // released before the relay stops
  std::unique_ptr<relay::Relay> relay_;  // last: stops before the queue goes
};

}  // namespace coretest
