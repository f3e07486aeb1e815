/*
 * Runs a TLS test server. Start binds the listener and starts an acceptor thread. acceptLoop hands
 * each accepted connection to a worker thread running serve, which does the handshake and then
 * echoes or reports the SNI. connections_ and stopping_ are shared between the acceptor and the
 * destructor under mu_. Each connection's done flag lets the acceptor reap finished workers.
 */
#include "support/tls_echo_server.h"

#include <string>
#include <vector>

#include "support/shared_stream.h"
#include "support/tls_server.h"

namespace testsupport {
namespace {

// Bounds how long a stalled handshake can hold a worker.
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);

}  // namespace

base::Result<std::unique_ptr<TlsEchoServer>> TlsEchoServer::Start(TestCertificate certificate, Mode mode,
                                                                   std::uint16_t port) {
  auto listener = TcpListener::Listen(port);
  if (!listener.ok()) return listener.error();
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<TlsEchoServer> server(new TlsEchoServer(std::move(certificate), mode, std::move(*listener)));
  // The raw pointer stays valid because the destructor joins this thread before any member is
  // destroyed.
  server->acceptor_ = std::thread([s = server.get()] { s->acceptLoop(); });
  return server;
}

TlsEchoServer::TlsEchoServer(TestCertificate certificate, Mode mode, std::unique_ptr<TcpListener> listener)
    : certificate_(std::move(certificate)), mode_(mode), listener_(std::move(listener)) {}

TlsEchoServer::~TlsEchoServer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    // Closing the transports wakes workers blocked in the handshake, Read or Write. Doing it under
    // mu_ pairs with the stopping_ check in acceptLoop, so no connection is added unseen
    // afterwards.
    for (const auto& connection : connections_) connection->transport->Close();
  }
  listener_->Close();
  if (acceptor_.joinable()) acceptor_.join();
  // The acceptor is gone, so connections_ no longer changes.
  for (const auto& connection : connections_) connection->worker.join();
}

void TlsEchoServer::acceptLoop() {
  for (;;) {
    // A day's timeout acts as no limit; a timeout only loops.
    auto accepted = listener_->Accept(std::chrono::hours(24));
    if (!accepted.ok()) {
      // Any other error, including kClosed from the destructor's listener_->Close(), ends the
      // loop.
      if (accepted.error().kind() == base::ErrorKind::kTimeout) continue;
      return;
    }
    std::lock_guard lock(mu_);
    if (stopping_) {
      (*accepted)->Close();
      return;
    }
    // A long-running relay serves many connections: let finished ones go.
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->done.load()) {
        (*it)->worker.join();
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    // Each Connection sits in its own heap node, so its address stays valid for the worker's
    // reference while other entries are erased.
    auto& connection = *connections_.emplace_back(std::make_unique<Connection>());
    connection.transport = std::move(*accepted);
    connection.worker = std::thread([this, &connection] { serve(connection); });
  }
}

void TlsEchoServer::serve(Connection& connection) {
  // This shared handle keeps the transport alive. The SharedStream passed to TLS forwards to it,
  // so the destructor can still Close it while TLS owns the wrapper.
  const std::shared_ptr<net::Stream> transport = connection.transport;
  std::string server_name;
  auto tls = ServerTls(std::make_unique<SharedStream>(transport), certificate_,
                       net::Clock::now() + kHandshakeTimeout, &server_name);
  if (!tls.ok()) {
    transport->Close();
    connection.done.store(true);
    return;
  }
  net::Stream& stream = **tls;
  if (mode_ == Mode::kTellServerName) {
    const std::string line = server_name + "\n";
    const net::ConstBuffer buffer(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    (void)stream.Write({&buffer, 1});
  } else {
    std::vector<std::uint8_t> buffer(16 * 1024);
    for (;;) {
      auto n = stream.Read(buffer);
      if (!n.ok()) break;
      const net::ConstBuffer data(buffer.data(), *n);
      // A base::Error tests true on failure, so a failed write ends the echo, as does a failed or
      // ended read.
      if (stream.Write({&data, 1})) break;
    }
  }
  stream.Close();
  // Set last, so a reaping acceptor's join returns promptly.
  connection.done.store(true);
}

}  // namespace testsupport
