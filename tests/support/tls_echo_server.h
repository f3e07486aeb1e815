#pragma once
// A TLS server on the loopback interface for tests (Linux/OpenSSL only):
// every connection runs on a thread of its own and either echoes what it
// reads or tells the client the server name it asked for (SNI) and closes.
// The destructor closes the listener and every connection and joins all
// threads.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "base/error.h"
#include "net/stream.h"
#include "support/tcp_listener.h"
#include "support/test_cert.h"

namespace testsupport {

class TlsEchoServer {
 public:
  enum class Mode {
    kEcho,            // writes back every byte it reads
    kTellServerName,  // writes the client's SNI (empty if none) and "\n", then closes
  };

  // Listens on 127.0.0.1 at `port` (0: any free port).
  static base::Result<std::unique_ptr<TlsEchoServer>> Start(TestCertificate certificate, Mode mode = Mode::kEcho,
                                                             std::uint16_t port = 0);
  ~TlsEchoServer();
  TlsEchoServer(const TlsEchoServer&) = delete;
  TlsEchoServer& operator=(const TlsEchoServer&) = delete;

  std::uint16_t Port() const { return listener_->Port(); }
  const TestCertificate& Certificate() const { return certificate_; }

 private:
  struct Connection {
    std::shared_ptr<net::Stream> transport;
    std::thread worker;
    std::atomic<bool> done{false};
  };

  TlsEchoServer(TestCertificate certificate, Mode mode, std::unique_ptr<TcpListener> listener);
  void acceptLoop();
  void serve(Connection& connection);

  const TestCertificate certificate_;
  const Mode mode_;
  const std::unique_ptr<TcpListener> listener_;
  std::mutex mu_;
  bool stopping_ = false;                             // guarded by mu_
  std::list<std::unique_ptr<Connection>> connections_;  // guarded by mu_; finished ones are reaped on accept
  std::thread acceptor_;
};

}  // namespace testsupport
