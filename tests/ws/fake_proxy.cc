/*
 * Runs a scripted HTTP proxy on loopback. The constructor opens a listener and starts an accept
 * thread, and each accepted stream gets its own worker thread running Serve. Serve reads request
 * heads byte by byte, records them under mu_, answers with the next step and then keeps, closes,
 * stalls, floods or forwards the connection. One step counter is shared by all connections in
 * arrival order, so a script continues across reconnects. The destructor stops accepting first,
 * then closes every open stream under the lock so that blocked workers return, and joins those
 * workers outside the lock.
 */
#include "ws/fake_proxy.h"

#include <chrono>

#include "crypto/crypto.h"
#include "net/dial.h"

namespace wstest {
namespace {

using namespace std::chrono_literals;

// Returns true on success; Write yields an error value that tests true only when the write failed.
bool Send(net::Stream& stream, const std::string& text) {
  const net::ConstBuffer buffers[] = {crypto::AsBytes(text)};
  return !stream.Write(buffers);
}

// Reads up to the blank line; empty when the stream ends first.
std::string ReadHead(net::Stream& stream) {
  std::string head;
  std::uint8_t c;
  // Reads one byte at a time so nothing past the blank line is consumed; with kKeep, the next
  // request's bytes stay in the stream for the following call.
  while (!head.ends_with("\r\n\r\n")) {
    auto n = stream.Read({&c, 1});
    // A failed read before the blank line discards the partial head, and Serve takes the empty
    // result as the client having left.
    if (!n.ok()) return {};
    head += static_cast<char>(c);
  }
  return head;
}

void WaitForEnd(net::Stream& stream) {
  std::uint8_t buffer[256];
  while (stream.Read(buffer).ok()) {
  }
}

void Pump(net::Stream& from, net::Stream& to) {
  std::uint8_t buffer[16384];
  for (;;) {
    auto n = from.Read(buffer);
    if (!n.ok()) break;
    const net::ConstBuffer part(buffer, *n);
    // Stops when either side fails. Closing both streams also makes the opposite Pump's reads and
    // writes on them fail, so both directions end.
    if (to.Write(std::span<const net::ConstBuffer>(&part, 1))) break;
  }
  to.Close();
  from.Close();
}

}  // namespace

FakeProxy::FakeProxy(std::vector<ProxyStep> steps) : steps_(std::move(steps)) {
  auto listener = testsupport::TcpListener::Listen();
  // If Listen fails, listener_ stays empty and AcceptLoop returns at once.
  if (listener.ok()) listener_ = std::move(*listener);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

FakeProxy::~FakeProxy() {
  // stopping_ is set before the listener is closed, so the accept loop, woken by the close or by
  // its 10 s timeout, does not go round again.
  stopping_ = true;
  if (listener_) listener_->Close();
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    // Closing the streams wakes workers blocked in reads (kStall, ReadHead), so the joins below
    // can finish. The workers are moved out so they are joined without holding mu_, which Serve
    // itself takes.
    for (auto& stream : open_) stream->Close();
    workers = std::move(workers_);
  }
  for (auto& worker : workers) worker.join();
}

std::vector<std::string> FakeProxy::Heads() {
  std::lock_guard lock(mu_);
  return heads_;
}

const ProxyStep& FakeProxy::NextStep() {
  std::lock_guard lock(mu_);
  // Past the end of the script the last step repeats: with steps {A, B}, successive requests get
  // A, B, B, B.
  const std::size_t at = next_ < steps_.size() ? next_ : steps_.size() - 1;
  ++next_;
  return steps_[at];
}

void FakeProxy::AcceptLoop() {
  if (!listener_) return;
  while (!stopping_) {
    auto accepted = listener_->Accept(10s);
    if (!accepted.ok()) {
      // A timeout only rechecks stopping_; any other error, such as the listener being closed,
      // ends the loop.
      if (accepted.error().kind() == base::ErrorKind::kTimeout) continue;
      return;
    }
    ++connections_;
    std::lock_guard lock(mu_);
    // The raw pointer given to the worker stays valid because open_ owns the stream until the
    // destructor, which joins the worker afterwards.
    net::Stream* client = accepted->get();
    open_.push_back(std::move(*accepted));
    workers_.emplace_back([this, client] { Serve(*client); });
  }
}

void FakeProxy::Serve(net::Stream& client) {
  for (;;) {
    const std::string head = ReadHead(client);
    if (head.empty()) return;
    {
      std::lock_guard lock(mu_);
      heads_.push_back(head);
    }
    const ProxyStep& step = NextStep();
    if (!step.answer.empty() && !Send(client, step.answer)) return;
    switch (step.then) {
      case ProxyStep::Then::kKeep:
        continue;
      case ProxyStep::Then::kClose:
        client.Close();
        return;
      case ProxyStep::Then::kStall:
        WaitForEnd(client);
        return;
      case ProxyStep::Then::kFlood:
        // Ends when a write fails because the client is gone, or when the proxy is being
        // destroyed.
        while (!stopping_ && Send(client, "X-Padding: " + std::string(1000, 'a') + "\r\n")) {
        }
        return;
      case ProxyStep::Then::kForward: {
        // A failed dial is not reported to the client beyond closing its connection.
        auto target = net::DialTcp("127.0.0.1", step.forward_port, 5s);
        if (!target.ok()) {
          client.Close();
          return;
        }
        net::Stream& server = **target;
        // The back thread captures server and client by reference; joining it before returning
        // keeps target alive for as long as it runs.
        std::thread back([&] { Pump(server, client); });
        Pump(client, server);
        back.join();
        return;
      }
    }
  }
}

}  // namespace wstest
