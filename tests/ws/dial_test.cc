// Dial over a fake transport: the test sees the dial address and the TLS
// settings, and plays the server on the other end of an in-memory pair.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "crypto/crypto.h"
#include "support/memory_stream.h"
#include "ws/conn.h"
#include "ws/frames.h"
#include "ws/handshake.h"
#include "ws/spy_stream.h"
#include "ws/transport.h"

namespace {

using namespace std::chrono_literals;

// Reads the request head byte by byte up to the blank line.
std::string ReadRequestHead(net::Stream& stream) {
  std::string head;
  std::uint8_t c;
  // Checking for the blank line after every single byte means nothing past the request head is
  // taken from the stream. A failed read ends the loop with whatever part of the head had arrived.
  while (!head.ends_with("\r\n\r\n")) {
    auto n = stream.Read({&c, 1});
    if (!n.ok()) break;
    head += static_cast<char>(c);
  }
  return head;
}

// Returns the Sec-WebSocket-Key value, or an empty string when the header is missing. With
// "Sec-WebSocket-Key: abc\r\n" found at `at`, the 19-character name is skipped and the length is
// the CRLF position minus at minus 19, which is 3.
std::string KeyOf(const std::string& head) {
  const std::string name = "Sec-WebSocket-Key: ";
  const std::size_t at = head.find(name);
  if (at == std::string::npos) return {};
  return head.substr(at + name.size(), head.find("\r\n", at) - at - name.size());
}

// A transport whose TCP dial hands the client a SpyStream over one end of a memory pair and runs
// Serve on a thread for the other end. The TLS hook only records its arguments, and the public
// fields keep what each hook saw so the tests can assert on it.
class FakeServer {
 public:
  // `answer` gets the request head and returns the bytes to send back, or
  // nothing to hang up at once.
  using Answer = std::function<std::optional<std::string>(const std::string& head)>;
  explicit FakeServer(Answer answer) : answer_(std::move(answer)) {
    // Host, port and timeout are recorded before dial_error_ is checked, so a failing dial still
    // shows what was dialed. In that case no pair is made and no thread starts.
    transport_.dial_tcp = [this](const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout)
        -> base::Result<std::unique_ptr<net::Stream>> {
      dialed_host_ = host;
      dialed_port_ = port;
      timeout_ = timeout;
      if (dial_error_) return *dial_error_;
      auto [client, server] = testsupport::MakeStreamPair();
      // server_ is assigned before the thread starts, because Serve reads it at once.
      server_ = std::move(server);
      thread_ = std::thread([this] { Serve(); });
      return std::unique_ptr<net::Stream>(std::make_unique<wstest::SpyStream>(std::move(client), log_));
    };
    transport_.client_tls = [this](std::unique_ptr<net::Stream> stream, const net::TlsConfig& config,
                                   net::Clock::time_point deadline) -> base::Result<std::unique_ptr<net::Stream>> {
      tls_ = config;
      tls_deadline_ = deadline;
      // The stream is passed through unchanged, so the handshake bytes on the server end stay
      // readable.
      return stream;  // no encryption: the test reads the plain handshake
    };
  }
  // Serve ends only when its last read returns. The tests bring that about by closing the
  // connection or calling Finish before the server goes out of scope.
  ~FakeServer() {
    if (thread_.joinable()) thread_.join();
  }

  // Serve has three outcomes. An empty optional hangs up at once. An empty string sends nothing
  // but keeps the stream open. Anything else is written whole.
  void Serve() {
    head_ = ReadRequestHead(*server_);
    const std::optional<std::string> answer = answer_(head_);
    if (!answer) {
      server_->Close();
      return;
    }
    if (!answer->empty()) (void)wstest::WriteAll(*server_, wstest::ToBytes(*answer));
    // Wait until the client closes or the test ends the exchange.
    std::uint8_t byte;
    // This one-byte read is how the server notices the client closing. peer_saw_close_ is true
    // only when the read ends with end-of-stream, not with some other error.
    peer_saw_close_ = server_->Read({&byte, 1}).error().kind() == base::ErrorKind::kEndOfStream;
  }
  // Closing server_ ends Serve's pending read, so the join that follows returns. When no dial
  // happened, server_ is null and only the join check runs.
  void Finish() {
    if (server_) server_->Close();
    if (thread_.joinable()) thread_.join();
  }

  ws::Transport transport_;
  Answer answer_;
  std::shared_ptr<wstest::StreamLog> log_ = std::make_shared<wstest::StreamLog>();
  // When set, dial_tcp returns this error instead of a stream.
  std::optional<base::Error> dial_error_;
  std::unique_ptr<net::Stream> server_;
  std::thread thread_;

  std::string dialed_host_;
  std::uint16_t dialed_port_ = 0;
  std::chrono::milliseconds timeout_{0};
  // This stays empty unless the TLS hook ran, which lets the tests tell a plain dial from a TLS
  // one.
  std::optional<net::TlsConfig> tls_;
  net::Clock::time_point tls_deadline_{};
  std::string head_;
  bool peer_saw_close_ = false;
};

// Builds a 101 response whose Sec-WebSocket-Accept is derived from the request's own key. `extra`
// is appended right after the blank line, so frame bytes can follow the response in the same
// write.
std::optional<std::string> Accepting(const std::string& head, const std::string& extra = "") {
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " +
         ws::AcceptKey(KeyOf(head)) + "\r\n\r\n" + extra;
}

struct AddressCase {
  const char* url;
  const char* dial_host;
  std::uint16_t dial_port;
  const char* host_header;
  const char* request_uri;
  const char* server_name;  // nullptr: no TLS
};

class DialAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(DialAddressTest, DialsTheRightAddressAndSendsExactlyTheRequest) {
  const AddressCase& c = GetParam();
  FakeServer server([](const std::string& head) { return Accepting(head); });
  // The TLS deadline must lie between before+15s and now+15s, which shows it was taken from the
  // dial timeout at dial time.
  const auto before = net::Clock::now();
  auto conn = ws::DialOver(server.transport_, c.url, nullptr, 15s);
  ASSERT_TRUE(conn.ok()) << conn.error().message();

  EXPECT_EQ(server.dialed_host_, c.dial_host);
  EXPECT_EQ(server.dialed_port_, c.dial_port);
  EXPECT_EQ(server.timeout_, 15s);
  if (c.server_name) {
    ASSERT_TRUE(server.tls_.has_value());
    EXPECT_EQ(server.tls_->server_name, c.server_name);
    // Without a caller config, no leaf check function is set.
    EXPECT_FALSE(server.tls_->verify_leaf);
    EXPECT_GE(server.tls_deadline_, before + 15s);
    EXPECT_LE(server.tls_deadline_, net::Clock::now() + 15s);
  } else {
    EXPECT_FALSE(server.tls_.has_value());
  }

  (*conn)->Close();
  // head_ is written on the server thread, so it is compared only after Finish has joined that
  // thread.
  server.Finish();
  const std::string key = KeyOf(server.head_);
  EXPECT_EQ(server.head_, std::string("GET ") + c.request_uri + " HTTP/1.1\r\nHost: " + c.host_header +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                              "\r\nSec-WebSocket-Version: 13\r\n\r\n");
  // 24 characters ending in "==" is the base64 form of 16 bytes.
  EXPECT_EQ(key.size(), 24u);
  EXPECT_TRUE(key.ends_with("=="));
}

// The cases cover default ports (80 and 443, left out of Host) and an upper-case scheme with its
// host case kept. They also cover bracketed IPv6 hosts, whose brackets are dropped for the dial
// and the server name but kept in Host.
INSTANTIATE_TEST_SUITE_P(
    Urls, DialAddressTest,
    ::testing::Values(
        AddressCase{"ws://relay.example/ws/device", "relay.example", 80, "relay.example", "/ws/device", nullptr},
        AddressCase{"wss://relay.example:8443/ws/device?v=2", "relay.example", 8443, "relay.example:8443",
                    "/ws/device?v=2", "relay.example"},
        AddressCase{"wss://relay.example", "relay.example", 443, "relay.example", "/", "relay.example"},
        AddressCase{"WSS://Relay.Example/a%20b", "Relay.Example", 443, "Relay.Example", "/a%20b", "Relay.Example"},
        AddressCase{"wss://[::1]/x", "::1", 443, "[::1]", "/x", "::1"},
        AddressCase{"ws://[2001:db8::5]:9000/", "2001:db8::5", 9000, "[2001:db8::5]:9000", "/", nullptr}));

TEST(DialTest, KeepsTheCallersServerNameAndCheckAndLeavesTheConfigAlone) {
  FakeServer server([](const std::string& head) { return Accepting(head); });
  net::TlsConfig config;
  config.server_name = "pinned.example";
  config.verify_leaf = [](net::ConstBuffer) { return base::Error("pinned"); };
  // The copy lets the test check afterwards that the caller's object was not changed.
  const net::TlsConfig copy = config;
  auto conn = ws::DialOver(server.transport_, "wss://10.0.0.1:7000/ws/device", &config, 1s);
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  ASSERT_TRUE(server.tls_.has_value());
  EXPECT_EQ(server.tls_->server_name, "pinned.example");
  ASSERT_TRUE(server.tls_->verify_leaf);
  // Calling the check with an empty buffer and getting "pinned" back proves the caller's own
  // function was passed through.
  EXPECT_EQ(server.tls_->verify_leaf({}).message(), "pinned");
  EXPECT_EQ(config.server_name, copy.server_name);

  // A caller's config without a name gets the URL's host name on the copy only.
  FakeServer second([](const std::string& head) { return Accepting(head); });
  net::TlsConfig unnamed;
  unnamed.extra_root_pem = "PEM";
  auto conn2 = ws::DialOver(second.transport_, "wss://relay.example/", &unnamed, 1s);
  ASSERT_TRUE(conn2.ok());
  EXPECT_EQ(second.tls_->server_name, "relay.example");
  EXPECT_EQ(second.tls_->extra_root_pem, "PEM");
  EXPECT_TRUE(unnamed.server_name.empty());
  (*conn)->Close();
  (*conn2)->Close();
  server.Finish();
  second.Finish();
}

TEST(DialTest, ClearsTheHandshakeDeadlineAndReadsFramesBehindTheResponse) {
  const wstest::Bytes frame = wstest::Encode(wstest::Frame(ws::kText, wstest::ToBytes("hallo")));
  // The text frame follows the 101 response in the same write, so the Conn must parse it from
  // bytes the handshake already buffered.
  FakeServer server([&](const std::string& head) {
    return Accepting(head, std::string(frame.begin(), frame.end()));
  });
  auto conn = ws::DialOver(server.transport_, "ws://relay.example/", nullptr, 5s);
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  {
    std::lock_guard lock(server.log_->mu);
    // The handshake sets one shared deadline for reads and writes, then clears both. That gives
    // exactly two entries in each log, the second one empty.
    ASSERT_EQ(server.log_->read_deadlines.size(), 2u);
    ASSERT_EQ(server.log_->write_deadlines.size(), 2u);
    EXPECT_TRUE(server.log_->read_deadlines[0].has_value());
    EXPECT_EQ(server.log_->read_deadlines[0], server.log_->write_deadlines[0]);
    EXPECT_FALSE(server.log_->read_deadlines[1].has_value());
    EXPECT_FALSE(server.log_->write_deadlines[1].has_value());
  }
  auto msg = (*conn)->Read();
  ASSERT_TRUE(msg.ok()) << msg.error().message();
  EXPECT_EQ(msg->opcode, ws::kText);
  EXPECT_EQ(msg->payload, wstest::ToBytes("hallo"));
  (*conn)->Close();
  server.Finish();
}

struct RefusalCase {
  const char* name;
  FakeServer::Answer answer;
  std::string error;
};

class DialRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// Every refusal must close the dialed stream exactly once.
TEST_P(DialRefusalTest, FailsAndClosesTheConnection) {
  FakeServer server(GetParam().answer);
  auto conn = ws::DialOver(server.transport_, "ws://relay.example/ws/device", nullptr, 5s);
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error().message(), GetParam().error);
  EXPECT_EQ(server.log_->closes, 1);
  server.Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialRefusalTest,
    ::testing::Values(
        RefusalCase{"NoAccept",
                    [](const std::string&) {
                      return std::optional<std::string>("HTTP/1.1 101 Switching Protocols\r\n\r\n");
                    },
                    "ws: Handshake abgelehnt (101 Switching Protocols)"},
        RefusalCase{"WrongAccept",
                    [](const std::string&) -> std::optional<std::string> {
                      // The accept value is computed from a fixed key rather than the request's
                      // key, so it cannot match.
                      return std::string("HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: ") +
                             ws::AcceptKey("dGhlIHNhbXBsZSBub25jZQ==") + "\r\n\r\n";
                    },
                    "ws: Handshake abgelehnt (101 Switching Protocols)"},
        RefusalCase{"Forbidden",
                    [](const std::string& head) -> std::optional<std::string> {
                      // The accept value is valid here, so the refusal comes from the 403 status
                      // alone, and the error message names that status.
                      return "HTTP/1.1 403 Forbidden\r\nSec-WebSocket-Accept: " + ws::AcceptKey(KeyOf(head)) +
                             "\r\nContent-Length: 9\r\n\r\nForbidden";
                    },
                    "ws: Handshake abgelehnt (403 Forbidden)"},
        RefusalCase{"Malformed", [](const std::string&) { return std::optional<std::string>("Hallo Welt\r\n\r\n"); },
                    "malformed HTTP status code \"Welt\""},
        RefusalCase{"ServerHangsUp", [](const std::string&) { return std::optional<std::string>(); },
                    "unexpected EOF"}),
    [](const auto& info) { return std::string(info.param.name); });

// The server reads the request and never answers.
TEST(DialTest, UnansweredUpgradeTimesOut) {
  // The empty answer makes Serve send nothing while keeping the stream open. The 50 ms handshake
  // deadline then expires, giving a timeout error and a single close.
  FakeServer server([](const std::string&) { return std::optional<std::string>(""); });
  auto conn = ws::DialOver(server.transport_, "ws://relay.example/", nullptr, 50ms);
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error().kind(), base::ErrorKind::kTimeout);
  EXPECT_EQ(server.log_->closes, 1);
  server.Finish();
}

TEST(DialTest, RefusesOtherSchemesBeforeDialing) {
  FakeServer server([](const std::string& head) { return Accepting(head); });
  // The scheme is matched without regard to case and is reported in lower case. The scheme is
  // checked before the port, which must fit in 16 bits, and before the host, which may not contain
  // a space.
  for (const auto& [url, error] : std::vector<std::pair<std::string, std::string>>{
           {"https://relay.example/", "ws: unbekanntes Schema \"https\""},
           {"HTTP://relay.example/", "ws: unbekanntes Schema \"http\""},
           {"relay.example/ws", "ws: unbekanntes Schema \"\""},
           {"ws://relay.example:99999/", "dial tcp: address 99999: invalid port"},
           {"ws://re lay/", "parse \"ws://re lay/\": invalid character \" \" in host name"}}) {
    auto conn = ws::DialOver(server.transport_, url, nullptr, 1s);
    ASSERT_FALSE(conn.ok()) << url;
    EXPECT_EQ(conn.error().message(), error);
  }
  // An empty dialed host shows that dial_tcp was never called for any of these URLs.
  EXPECT_TRUE(server.dialed_host_.empty());
}

TEST(DialTest, ReturnsTheNetworkErrorUnchanged) {
  FakeServer server([](const std::string& head) { return Accepting(head); });
  server.dial_error_ = base::Error::Timeout("dial tcp 10.0.0.1:80: i/o timeout");
  // Because the dial fails, no server thread starts, so this test needs no Finish.
  auto conn = ws::DialOver(server.transport_, "ws://10.0.0.1/", nullptr, 1s);
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error().message(), "dial tcp 10.0.0.1:80: i/o timeout");
  EXPECT_EQ(conn.error().kind(), base::ErrorKind::kTimeout);
}

}  // namespace
