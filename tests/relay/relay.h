#pragma once
// A scriptable WebSocket server for tests, listening on 127.0.0.1 (plain on
// both platforms, TLS on Linux). Each connection runs on a thread of its
// own: the relay reads the upgrade request, records it, answers as the test
// decides (101 with the right accept value by default) and then hands a
// server-side ws::Conn to the test's handler. The destructor closes the
// listener and every live connection and joins all threads, so a handler
// must return once its Conn fails.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "net/socket_stream.h"
#include "net/stream.h"
#include "support/tcp_listener.h"
#include "support/test_cert.h"
#include "ws/conn.h"
#include "ws/http_response.h"

namespace relay {

// An upgrade request as received.
struct Request {
  std::string request_line;  // "GET /echo?x=1 HTTP/1.1"
  std::string method;
  std::string target;  // "/echo?x=1"
  ws::HeaderFields header;
  std::string server_name;  // TLS server name the client asked for; empty without TLS

  // The target without the query.
  std::string Path() const;
};

// How the relay answers one upgrade request.
struct Answer {
  int status = 101;
  std::string reason;  // empty: the usual phrase for the status
  bool send_accept = true;
  std::optional<std::string> accept_value;  // set: sent instead of the right value
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> trailing;  // sent right behind the head, in the same write

  static Answer Reject(int status, std::string reason = {});
};

// What a handler can do to the connection underneath its Conn, to play a
// misbehaving server: raw bytes past the Conn, and the TCP socket's own ways
// of ending. The socket stays open (and unread) until the handler returns.
class Wire {
 public:
  Wire(std::shared_ptr<net::Stream> stream, net::NativeSocket socket)
      : stream_(std::move(stream)), socket_(socket) {}

  // Writes `bytes` through the connection's stream (TLS when TLS) as they are.
  base::Error WriteRaw(std::span<const std::uint8_t> bytes);
  // Closes the stream: TLS sends its close_notify; then FIN.
  void CloseStream();
  // FIN only: the relay's sending side ends, nothing more is read.
  void HalfClose();
  // RST: the connection is aborted at once.
  void Reset();
  // Bytes received and not yet read by the relay.
  std::size_t Unread() const;

 private:
  std::shared_ptr<net::Stream> stream_;
  net::NativeSocket socket_;
};

// Decides the answer; null: 101 if the request carries a key, 400 if not.
using Decide = std::function<Answer(const Request&)>;
// Runs on the connection's thread after a 101; null: echo every message.
using Handler = std::function<void(ws::Conn& conn, const Request& request)>;
// As Handler, with the connection underneath (takes precedence when set).
using WireHandler = std::function<void(ws::Conn& conn, const Request& request, Wire& wire)>;

struct Options {
  Decide decide;
  Handler handler;
  WireHandler wire_handler;
  std::optional<testsupport::TestCertificate> tls;  // Linux only
  std::chrono::milliseconds handshake_timeout{10000};
};

// Sends every message back with its opcode until the connection fails.
void Echo(ws::Conn& conn, const Request& request);

class Relay {
 public:
  // Listens on 127.0.0.1 at `port` (0: any free port).
  static base::Result<std::unique_ptr<Relay>> Start(Options options, std::uint16_t port = 0);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  std::uint16_t Port() const { return listener_->Port(); }
  // "ws://127.0.0.1:<port><path>", or wss:// with TLS.
  std::string Url(std::string_view path = "/") const;

  // Every upgrade request so far, in arrival order.
  std::vector<Request> Requests() const;
  // Waits until `count` requests have arrived; false on timeout.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  // Waits until every handler has returned; false on timeout.
  bool WaitUntilIdle(std::chrono::milliseconds timeout) const;

 private:
  struct Connection;
  Relay(Options options, std::unique_ptr<testsupport::TcpListener> listener);
  void acceptLoop();
  void serve(const std::shared_ptr<Connection>& connection);

  const Options options_;
  const std::unique_ptr<testsupport::TcpListener> listener_;
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;                                // guarded by mu_
  std::vector<std::shared_ptr<Connection>> live_;        // guarded by mu_
  std::vector<std::thread> threads_;                     // guarded by mu_
  std::vector<Request> requests_;                        // guarded by mu_
  std::thread acceptor_;
};

}  // namespace relay
