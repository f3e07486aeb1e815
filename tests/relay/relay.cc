/*
 * Start opens the listener and runs acceptLoop on its own thread; each accepted socket becomes a
 * Connection in live_ with a thread running serve. serve optionally completes TLS, reads and
 * records the upgrade request within handshake_timeout, writes the answer head and, after a 101,
 * runs the chosen handler on a ws::Conn over the same stream. mu_ guards stopping_, live_,
 * threads_ and requests_, and changed_ is notified whenever requests_ grows or live_ shrinks so
 * that the Wait methods can recheck.
 */
#include "relay/relay.h"

#include <algorithm>

#include "relay/relay_tls.h"
#include "support/shared_stream.h"
#include "ws/buffered_reader.h"
#include "ws/handshake.h"

namespace relay {
namespace {

using testsupport::SharedStream;

const char* Phrase(int status) {
  switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// For a request that carries Sec-WebSocket-Key and a default Answer, this gives the 101 status
// line, Upgrade, Connection, Sec-WebSocket-Accept and a blank line; Answer::Reject(400) gives
// "HTTP/1.1 400 Bad Request", Content-Length: 0 and a blank line. Extra headers always come after
// the accept line.
std::string ResponseHead(const Request& request, const Answer& answer) {
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                     (answer.reason.empty() ? std::string(Phrase(answer.status)) : answer.reason) + "\r\n";
  if (answer.status == 101) head += "Upgrade: websocket\r\nConnection: Upgrade\r\n";
  if (answer.send_accept) {
    head += "Sec-WebSocket-Accept: " +
            answer.accept_value.value_or(ws::AcceptKey(request.header.Get("Sec-WebSocket-Key"))) + "\r\n";
  }
  for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
  if (answer.status != 101) head += "Content-Length: 0\r\n";
  head += "\r\n";
  return head;
}

base::Result<Request> ReadRequest(ws::BufferedReader& reader) {
  std::size_t budget = ws::kMaxHeadBytes;
  auto line = reader.ReadLine(base::Error("relay: request line too long"));
  if (!line.ok()) return line.error();
  Request request;
  request.request_line = *line;
  const std::size_t first = line->find(' ');
  // Searching from npos when there is no first space still yields npos, so both failures take one
  // branch. For "GET /echo?x=1 HTTP/1.1", first is 3 and second is 13, so target is the 9
  // characters from 4: "/echo?x=1".
  const std::size_t second = line->find(' ', first == std::string::npos ? first : first + 1);
  if (first == std::string::npos || second == std::string::npos) {
    return base::Error("relay: malformed request line: " + *line);
  }
  request.method = line->substr(0, first);
  request.target = line->substr(first + 1, second - first - 1);
  auto header = ws::ReadHeaderFields(reader, budget);
  if (!header.ok()) return header.error();
  request.header = std::move(*header);
  return request;
}

}  // namespace

struct Relay::Connection {
  std::shared_ptr<net::Stream> transport;
  net::NativeSocket socket{};
};

// A target without '?' is returned whole, since find gives npos.
std::string Request::Path() const { return target.substr(0, target.find('?')); }

Answer Answer::Reject(int status, std::string reason) {
  Answer answer;
  answer.status = status;
  answer.reason = std::move(reason);
  answer.send_accept = false;
  return answer;
}

void Echo(ws::Conn& conn, const Request&) {
  for (;;) {
    auto msg = conn.Read();
    if (!msg.ok()) return;
    const base::Error err = msg->opcode == ws::kText
                                ? conn.WriteText({reinterpret_cast<const char*>(msg->payload.data()),
                                                  msg->payload.size()})
                                : conn.WriteBinary(msg->payload);
    if (err) return;
  }
}

base::Result<std::unique_ptr<Relay>> Relay::Start(Options options, std::uint16_t port) {
  auto listener = testsupport::TcpListener::Listen(port);
  if (!listener.ok()) return listener.error();
  std::unique_ptr<Relay> relay(new Relay(std::move(options), std::move(*listener)));
  relay->acceptor_ = std::thread([r = relay.get()] { r->acceptLoop(); });
  return relay;
}

Relay::Relay(Options options, std::unique_ptr<testsupport::TcpListener> listener)
    : options_(std::move(options)), listener_(std::move(listener)) {}

// stopping_ is set under the same lock that acceptLoop takes before adding a connection, so
// nothing joins live_ after these transports are closed; closing them makes each handler's Conn
// fail so that its thread can end.
Relay::~Relay() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (const auto& connection : live_) connection->transport->Close();
  }
  listener_->Close();
  if (acceptor_.joinable()) acceptor_.join();
  // The acceptor is gone, so threads_ no longer changes.
  for (std::thread& thread : threads_) thread.join();
}

std::string Relay::Url(std::string_view path) const {
  return std::string(options_.tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(Port()) + std::string(path);
}

std::vector<Request> Relay::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

bool Relay::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool Relay::WaitUntilIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return live_.empty(); });
}

void Relay::acceptLoop() {
  for (;;) {
    // A timeout only restarts the wait; any other accept error ends the loop.
    auto accepted = listener_->AcceptSocket(std::chrono::hours(24));
    if (!accepted.ok()) {
      if (accepted.error().kind() == base::ErrorKind::kTimeout) continue;
      return;
    }
    auto connection = std::make_shared<Connection>();
    connection->transport = std::shared_ptr<net::Stream>(std::move(accepted->stream));
    connection->socket = accepted->socket;
    std::lock_guard lock(mu_);
    if (stopping_) {
      connection->transport->Close();
      return;
    }
    live_.push_back(connection);
    // The thread holds its own copy of the shared_ptr, removes its entry from live_ when serve
    // returns and wakes WaitUntilIdle.
    threads_.emplace_back([this, connection] {
      serve(connection);
      connection->transport->Close();
      std::lock_guard done(mu_);
      live_.erase(std::find(live_.begin(), live_.end(), connection));
      changed_.notify_all();
    });
  }
}

void Relay::serve(const std::shared_ptr<Connection>& connection) {
  // One deadline covers both the TLS handshake and reading the request head.
  const net::Clock::time_point deadline = net::Clock::now() + options_.handshake_timeout;
  std::unique_ptr<net::Stream> stream = std::make_unique<SharedStream>(connection->transport);
  std::string server_name;
  if (options_.tls) {
    auto tls = AcceptTls(std::move(stream), *options_.tls, deadline, &server_name);
    if (!tls.ok()) return;
    stream = std::move(*tls);
  }
  stream->SetReadDeadline(deadline);
  stream->SetWriteDeadline(deadline);

  ws::BufferedReader reader(*stream);
  auto request = ReadRequest(reader);
  if (!request.ok()) return;
  request->server_name = server_name;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(*request);
    changed_.notify_all();
  }

  Answer answer;
  if (options_.decide) {
    answer = options_.decide(*request);
  } else if (!request->header.Has("Sec-WebSocket-Key")) {
    answer = Answer::Reject(400);
  }
  std::string head = ResponseHead(*request, answer);
  head.append(answer.trailing.begin(), answer.trailing.end());
  const net::ConstBuffer buffers[] = {
      {reinterpret_cast<const std::uint8_t*>(head.data()), head.size()}};
  if (stream->Write(buffers)) return;
  // The deadlines still apply here, so the drain ends when the client hangs up or when the
  // handshake deadline passes.
  if (answer.status != 101) {
    // Let the client read the refusal and hang up first.
    std::uint8_t sink[256];
    while (stream->Read(sink).ok()) {
    }
    return;
  }

  // Cleared after the upgrade so that a long session is not cut off by the handshake deadline.
  stream->SetReadDeadline(std::nullopt);
  stream->SetWriteDeadline(std::nullopt);
  // Bytes the reader already took past the head, such as a frame sent right behind the request,
  // must reach the Conn or they would be lost.
  std::vector<std::uint8_t> rest = reader.TakeBuffered();
  std::shared_ptr<net::Stream> shared(std::move(stream));
  ws::Conn conn(std::make_unique<SharedStream>(shared), false, std::move(rest));
  if (options_.wire_handler) {
    Wire wire(shared, connection->socket);
    options_.wire_handler(conn, *request, wire);
  } else if (options_.handler) {
    options_.handler(conn, *request);
  } else {
    Echo(conn, *request);
  }
  conn.Close();
}

}  // namespace relay
