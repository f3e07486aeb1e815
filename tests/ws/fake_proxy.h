#pragma once
// An HTTP proxy on loopback that plays a script: each CONNECT request gets
// the next step's answer (the last step repeats), and the step says what the
// connection does next. A step may also open the tunnel for real, to a
// target on loopback, and pass bytes both ways.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/tcp_listener.h"

namespace wstest {

struct ProxyStep {
  enum class Then {
    kKeep,     // read the next request on this connection
    kClose,    // close the connection
    kStall,    // say nothing more until the client goes away
    kFlood,    // keep sending header lines until the client goes away
    kForward,  // pass bytes between the client and forward_port
  };
  std::string answer;
  Then then = Then::kKeep;
  std::uint16_t forward_port = 0;
};

class FakeProxy {
 public:
  explicit FakeProxy(std::vector<ProxyStep> steps);
  ~FakeProxy();

  std::uint16_t Port() const { return listener_->Port(); }
  // The request heads received, in order (up to and including the blank line).
  std::vector<std::string> Heads();
  int Connections() const { return connections_.load(); }

 private:
  void AcceptLoop();
  void Serve(net::Stream& client);
  const ProxyStep& NextStep();

  std::vector<ProxyStep> steps_;
  std::unique_ptr<testsupport::TcpListener> listener_;
  std::mutex mu_;
  std::vector<std::string> heads_;                  // guarded by mu_
  std::size_t next_ = 0;                            // guarded by mu_
  std::vector<std::unique_ptr<net::Stream>> open_;  // guarded by mu_; closed at the end
  std::vector<std::thread> workers_;                // guarded by mu_
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
};

}  // namespace wstest
