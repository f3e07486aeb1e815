/*
 * Implements the relay side of each device connection and the server that hands these out. Each
 * connection the relay accepts runs serve on its own thread, which reads messages into inbox_,
 * counts pings and marks the end of the connection. Test-thread calls (Next, take, Send, Close,
 * the waits) share that state under m_, and cv_ wakes every waiter on any change. DeviceServer
 * queues new peers in arrived_ for Accept and keeps every peer in all_, so its destructor can
 * release them before the relay goes.
 */
#include "core/device_peer.h"

#include <stdexcept>

namespace coretest {

// Returns the oldest message of any kind. After the connection ends, messages already read are
// still handed out until the inbox is empty.
std::optional<ws::Message> DevicePeer::Next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_);
  cv_.wait_for(lock, timeout, [&] { return !inbox_.empty() || closed_; });
  if (inbox_.empty()) return std::nullopt;
  ws::Message m = std::move(inbox_.front());
  inbox_.pop_front();
  return m;
}

// Takes the first message with the wanted opcode and leaves messages of other kinds queued in
// their order. The deadline is fixed once, so wake-ups that find nothing do not lengthen the total
// wait.
std::optional<std::vector<std::uint8_t>> DevicePeer::take(int opcode, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(m_);
  for (;;) {
    for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
      if (it->opcode != opcode) continue;
      auto payload = std::move(it->payload);
      inbox_.erase(it);
      return payload;
    }
    if (closed_ || cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // The inbox is scanned again before this check, so messages that arrived before the
      // connection ended are still delivered. An empty result means the connection closed or time
      // ran out.
      if (closed_ || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    }
  }
}

std::optional<std::string> DevicePeer::NextText(std::chrono::milliseconds timeout) {
  auto payload = take(ws::kText, timeout);
  if (!payload) return std::nullopt;
  return std::string(payload->begin(), payload->end());
}

std::optional<proto::Msg> DevicePeer::NextMsg(std::chrono::milliseconds timeout) {
  auto text = NextText(timeout);
  if (!text) return std::nullopt;
  proto::Msg m;
  // DecodeMsg signals failure with a true result. A text that fails to decode has already been
  // removed from the inbox and is lost.
  if (proto::DecodeMsg(*text, m)) return std::nullopt;
  return m;
}

std::optional<std::vector<std::uint8_t>> DevicePeer::NextBinary(std::chrono::milliseconds timeout) {
  return take(ws::kBinary, timeout);
}

bool DevicePeer::Send(const std::string& json) {
  std::lock_guard lock(m_);
  if (closed_ || !conn_) return false;
  // WriteText returns an error, empty on success, so Send is true only when the write succeeded.
  return !conn_->WriteText(json);
}

bool DevicePeer::SendPing() {
  std::lock_guard lock(m_);
  if (closed_ || !conn_) return false;
  return !conn_->Ping();
}

void DevicePeer::Close() {
  std::lock_guard lock(m_);
  // Only asks the connection to close. closed_ is set later by serve, once its read fails.
  if (!closed_ && conn_) conn_->Close();
}

bool DevicePeer::WaitClosed(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_);
  return cv_.wait_for(lock, timeout, [&] { return closed_; });
}

int DevicePeer::Pings() {
  std::lock_guard lock(m_);
  return pings_;
}

bool DevicePeer::WaitPings(int count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_);
  return cv_.wait_for(lock, timeout, [&] { return pings_ >= count; });
}

void DevicePeer::Stall() {
  std::lock_guard lock(m_);
  stalled_ = true;
}

std::size_t DevicePeer::Unread() {
  std::lock_guard lock(m_);
  // Zero when there is no wire, or after serve has ended.
  return wire_ ? wire_->Unread() : 0;
}

void DevicePeer::DropConnection(Drop how) {
  std::lock_guard lock(m_);
  if (!wire_) return;
  switch (how) {
    case Drop::kFin:
      wire_->HalfClose();
      break;
    case Drop::kReset:
      wire_->Reset();
      break;
    case Drop::kTlsClose:
      wire_->CloseStream();
      break;
    case Drop::kWsClose: {
      const std::uint8_t close[] = {0x88, 0x02, 0x03, 0xE8};  // close, status 1000
      (void)wire_->WriteRaw(close);
      break;
    }
    case Drop::kHalfFrameFin: {
      // A text frame that announces 256 bytes and brings 4.
      const std::uint8_t half[] = {0x81, 0x7E, 0x01, 0x00, '{', '"', 't', '"'};
      (void)wire_->WriteRaw(half);
      wire_->HalfClose();
      break;
    }
  }
}

void DevicePeer::Release() {
  {
    std::lock_guard lock(m_);
    released_ = true;
  }
  cv_.notify_all();
}

void DevicePeer::serve(ws::Conn& conn, relay::Wire* wire) {
  // Only ping frames from the device are counted, and each one wakes WaitPings.
  conn.OnControlFrame = [this](int opcode) {
    if (opcode != ws::kPing) return;
    std::lock_guard lock(m_);
    ++pings_;
    cv_.notify_all();
  };
  {
    std::lock_guard lock(m_);
    conn_ = &conn;
    wire_ = wire;
  }
  for (;;) {
    {
      // A stalled relay reads nothing more and keeps the socket as it is
      // until it is released.
      std::unique_lock lock(m_);
      // A stall takes effect only after the read in progress returns. Release ends the loop
      // whether the peer is stalled or not.
      cv_.wait(lock, [&] { return !stalled_ || released_; });
      if (released_) break;
    }
    // The read runs without m_, so Send, Close and the test's waits can proceed while it blocks.
    auto message = conn.Read();
    std::lock_guard lock(m_);
    if (!message.ok()) break;
    inbox_.push_back(std::move(message).value());
    cv_.notify_all();
  }
  std::lock_guard lock(m_);
  // With both pointers cleared, later Send, SendPing, Close, Unread and DropConnection calls do
  // nothing.
  closed_ = true;
  conn_ = nullptr;
  wire_ = nullptr;
  cv_.notify_all();
}

DeviceServer::DeviceServer(std::optional<testsupport::TestCertificate> tls) : cert_(std::move(tls)) {
  relay::Options options;
  options.tls = cert_;
  // Runs on the connection's thread and stays inside serve for as long as the connection lasts.
  options.wire_handler = [this](ws::Conn& conn, const relay::Request&, relay::Wire& wire) {
    auto peer = std::make_shared<DevicePeer>();
    {
      std::lock_guard lock(m_);
      arrived_.push_back(peer);
      all_.push_back(peer);
    }
    cv_.notify_all();
    // The peer is queued and announced before serve stores conn_, so until then Send returns
    // false.
    peer->serve(conn, &wire);
  };
  auto started = relay::Relay::Start(std::move(options));
  // A relay that fails to start throws from the constructor.
  if (!started.ok()) throw std::runtime_error("relay: " + started.error().message());
  relay_ = std::move(started).value();
}

DeviceServer::~DeviceServer() {
  {
    std::lock_guard lock(m_);
    // Released peers leave serve at their next wait, so the relay can then stop without blocking
    // on their threads.
    for (auto& peer : all_) peer->Release();
  }
  relay_.reset();
}

std::shared_ptr<DevicePeer> DeviceServer::Accept(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_);
  // Returns nullptr on timeout; otherwise peers come out in the order they connected.
  if (!cv_.wait_for(lock, timeout, [&] { return !arrived_.empty(); })) return nullptr;
  auto peer = arrived_.front();
  arrived_.pop_front();
  return peer;
}

}  // namespace coretest
