// TLS client against a real TLS server: verification modes, SNI, deadlines,
// Close and several writers sharing one connection with a reader.

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <thread>

#include "crypto/crypto.h"
#include "net/dial.h"
#include "stream_io.h"
#include "support/cannot_run.h"
#include "support/tcp_listener.h"
#include "tls_peer.h"

namespace nettest {
namespace {

using base::ErrorKind;
using namespace std::chrono_literals;

constexpr auto kSafety = 30s;

// Fixture that shares one TLS peer across the suite. After setup exactly one of peer_ and
// skip_reason_ is set, and SetUp passes the stored error to the cannot-run macro when no peer
// started.
class TlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto peer = StartTlsPeer();
    if (peer.ok()) {
      // Released into a raw static so the peer lasts across all tests; TearDownTestSuite deletes
      // it.
      peer_ = std::move(*peer).release();
    } else {
      skip_reason_ = new std::string(peer.error().message());
    }
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
    delete skip_reason_;
    skip_reason_ = nullptr;
  }
  void SetUp() override {
    if (peer_ == nullptr) VELMORA_CANNOT_RUN(*skip_reason_);
  }

  // Dereferences peer_ without a null check, so it must not be reached when SetUp found no peer.
  static const TlsPeerInfo& info() { return peer_->Info(); }

  // A check that pins the peer's certificate, as the client's fingerprint does.
  static net::TlsConfig Pinned(std::string server_name) {
    net::TlsConfig config;
    config.server_name = std::move(server_name);
    // Captures the fingerprint by value, so the config stands alone. The check compares the hex
    // SHA-256 of the leaf's DER exactly, and a default Error means accept.
    config.verify_leaf = [sha = info().sha256_hex](net::ConstBuffer der) {
      if (crypto::HexEncode(crypto::Sha256(der)) != sha) return base::Error("pin mismatch");
      return base::Error();
    };
    return config;
  }

  // The dial and the handshake each get 10 seconds, with the handshake's counted from after the
  // dial. A dial failure is returned before any TLS work starts.
  static base::Result<std::unique_ptr<net::Stream>> Connect(std::uint16_t port, const net::TlsConfig& config) {
    auto tcp = net::DialTcp(info().host, port, 10s);
    if (!tcp.ok()) return tcp.error();
    return net::ClientTls(std::move(*tcp), config, net::Clock::now() + 10s);
  }

  // Reads one "\n"-terminated line from the SNI peer.
  static base::Result<std::string> ReadLine(net::Stream& stream) {
    std::string line;
    // Reads single bytes so nothing past the newline is consumed. The newline is dropped, and any
    // error, end of stream included, discards the partial line.
    for (;;) {
      auto c = ReadExactly(stream, 1);
      if (!c.ok()) return c.error();
      if (*c == "\n") return line;
      line += *c;
    }
  }

  static TlsPeer* peer_;
  static std::string* skip_reason_;
};

TlsPeer* TlsTest::peer_ = nullptr;
std::string* TlsTest::skip_reason_ = nullptr;

TEST_F(TlsTest, OwnCheckGetsTheLeafDerAndDecides) {
  std::vector<std::uint8_t> seen;
  net::TlsConfig config = Pinned(info().name);
  auto pin = config.verify_leaf;
  // Records the exact bytes the client hands over, then defers to the pin, so acceptance still
  // depends on the fingerprint matching.
  config.verify_leaf = [&](net::ConstBuffer der) {
    seen.assign(der.begin(), der.end());
    return pin(der);
  };
  auto stream = Connect(info().echo_port, config);
  ASSERT_TRUE(stream.ok()) << stream.error().message();
  EXPECT_EQ(crypto::HexEncode(crypto::Sha256(seen)), info().sha256_hex);

  ASSERT_FALSE(WriteString(**stream, "hello"));
  (*stream)->SetReadDeadline(net::Clock::now() + kSafety);
  auto echo = ReadExactly(**stream, 5);
  ASSERT_TRUE(echo.ok()) << echo.error().message();
  EXPECT_EQ(*echo, "hello");
}

TEST_F(TlsTest, OwnCheckErrorRefusesWithThatError) {
  net::TlsConfig config;
  config.server_name = info().name;
  // Always refuses, so the handshake must fail with this exact message, non-ASCII text included,
  // rather than a generic TLS error.
  config.verify_leaf = [](net::ConstBuffer) { return base::Error("Server-Fingerabdruck stimmt nicht überein"); };
  auto stream = Connect(info().echo_port, config);
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error().message(), "Server-Fingerabdruck stimmt nicht überein");
}

// With no own check and no extra root, default verification applies, and it must not trust the
// peer's certificate; only a non-empty reason is required.
TEST_F(TlsTest, StandardVerificationRefusesAnUntrustedCertificate) {
  net::TlsConfig config;
  config.server_name = info().name;
  auto stream = Connect(info().echo_port, config);
  ASSERT_FALSE(stream.ok());
  EXPECT_FALSE(stream.error().message().empty());
}

// With the peer's certificate added as a root the chain verifies, so the host-name check alone
// decides: the peer's name passes, while another DNS name and an IP literal fail.
TEST_F(TlsTest, StandardVerificationWithExtraRootChecksTheHostName) {
  if (info().cert_pem.empty()) VELMORA_CANNOT_RUN("peer certificate unknown");
  struct Case {
    std::string server_name;
    bool accepted;
  };
  const Case cases[] = {{info().name, true}, {"other.example", false}, {"127.0.0.1", false}};
  for (const Case& c : cases) {
    net::TlsConfig config;
    config.server_name = c.server_name;
    config.extra_root_pem = info().cert_pem;
    auto stream = Connect(info().echo_port, config);
    EXPECT_EQ(stream.ok(), c.accepted) << c.server_name << ": "
                                       << (stream.ok() ? std::string("accepted") : stream.error().message());
  }
}

// The SNI peer writes the name it received as one line. The next read must then report end of
// stream, not a timeout.
TEST_F(TlsTest, ServerSeesTheServerNameThenTheStreamEnds) {
  if (info().sni_port == 0) VELMORA_CANNOT_RUN("no SNI peer");
  auto stream = Connect(info().sni_port, Pinned(info().name));
  ASSERT_TRUE(stream.ok()) << stream.error().message();
  (*stream)->SetReadDeadline(net::Clock::now() + kSafety);
  auto line = ReadLine(**stream);
  ASSERT_TRUE(line.ok()) << line.error().message();
  EXPECT_EQ(*line, info().name);

  std::uint8_t byte;
  auto n = (*stream)->Read({&byte, 1});
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().kind(), ErrorKind::kEndOfStream) << n.error().message();
}

// The pin still passes with an IP literal, but no name reaches the server, so it reports an empty
// line.
TEST_F(TlsTest, IpLiteralIsNotSentAsServerName) {
  if (info().sni_port == 0) VELMORA_CANNOT_RUN("no SNI peer");
  auto stream = Connect(info().sni_port, Pinned("127.0.0.1"));
  ASSERT_TRUE(stream.ok()) << stream.error().message();
  (*stream)->SetReadDeadline(net::Clock::now() + kSafety);
  auto line = ReadLine(**stream);
  ASSERT_TRUE(line.ok()) << line.error().message();
  EXPECT_EQ(*line, "");
}

TEST_F(TlsTest, CloseFromAnotherThreadWakesABlockedRead) {
  auto stream = Connect(info().echo_port, Pinned(info().name));
  ASSERT_TRUE(stream.ok()) << stream.error().message();
  net::Stream& tls = **stream;
  tls.SetReadDeadline(net::Clock::now() + kSafety);
  auto reader = std::async(std::launch::async, [&] {
    std::uint8_t byte;
    return tls.Read({&byte, 1});
  });
  // Close may run before or after the reader blocks. Either way the read must end with kClosed,
  // and a write after Close fails with kClosed too.
  EXPECT_FALSE(tls.Close());
  auto n = reader.get();
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().kind(), ErrorKind::kClosed) << n.error().message();
  EXPECT_EQ(WriteString(tls, "x").kind(), ErrorKind::kClosed);
}

TEST_F(TlsTest, ReadDeadlineTimesOut) {
  auto stream = Connect(info().echo_port, Pinned(info().name));
  ASSERT_TRUE(stream.ok()) << stream.error().message();
  (*stream)->SetReadDeadline(net::Clock::now() + 20ms);
  std::uint8_t byte;
  auto n = (*stream)->Read({&byte, 1});
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().kind(), ErrorKind::kTimeout) << n.error().message();
}

// Several writers and one reader on one connection: every message comes back
// whole and each writer's messages in order.
TEST_F(TlsTest, ConcurrentWritersAndOneReaderKeepMessagesWhole) {
  auto stream = Connect(info().echo_port, Pinned(info().name));
  ASSERT_TRUE(stream.ok()) << stream.error().message();
  net::Stream& tls = **stream;
  constexpr int kWriters = 4;
  constexpr int kMessages = 30;
  constexpr std::size_t kHeader = 9;  // writer, sequence (4), length (4)
  // Sizes run from 1 to 40000 bytes; for example writer 1, sequence 2 gives (15838 + 4099) % 40000
  // + 1 = 19938.
  auto size_of = [](int writer, int seq) { return static_cast<std::size_t>((seq * 7919 + writer * 4099) % 40000 + 1); };
  // Each byte depends on writer, sequence and offset modulo 256, so a byte from another message or
  // position is caught; for example writer 2, sequence 3, offset 300 gives 365 % 256 = 109.
  auto byte_of = [](int writer, int seq, std::size_t i) { return static_cast<std::uint8_t>(writer * 31 + seq + i); };

  // The reader stops after exactly this many bytes, so it does not need the stream to end.
  std::size_t total = 0;
  for (int w = 0; w < kWriters; ++w) {
    for (int s = 0; s < kMessages; ++s) total += kHeader + size_of(w, s);
  }

  tls.SetReadDeadline(net::Clock::now() + kSafety);
  auto reader = std::async(std::launch::async, [&]() -> std::string {
    std::array<int, kWriters> next{};
    // Whole messages from different writers may interleave in any order, but each writer's
    // sequence must rise by one; next holds the sequence expected from each writer.
    for (std::size_t done = 0; done < total;) {
      auto header = ReadExactly(tls, kHeader);
      if (!header.ok()) return "header: " + header.error().message();
      const auto* h = reinterpret_cast<const std::uint8_t*>(header->data());
      const int writer = h[0];
      // Little-endian, matching how the writers fill bytes 1 to 4 and 5 to 8.
      const int seq = h[1] | h[2] << 8 | h[3] << 16 | h[4] << 24;
      const std::size_t len = h[5] | h[6] << 8 | h[7] << 16 | static_cast<std::size_t>(h[8]) << 24;
      if (writer >= kWriters || seq != next[writer] || len != size_of(writer, seq)) {
        return "bad header: writer " + std::to_string(writer) + " seq " + std::to_string(seq);
      }
      auto payload = ReadExactly(tls, len);
      if (!payload.ok()) return "payload: " + payload.error().message();
      for (std::size_t i = 0; i < len; ++i) {
        if (static_cast<std::uint8_t>((*payload)[i]) != byte_of(writer, seq, i)) return "bad payload";
      }
      ++next[writer];
      done += kHeader + len;
    }
    return "";
  });

  std::vector<std::thread> writers;
  // One slot per writer so no two threads assign the same Error; a writer stops at its first
  // failure.
  std::array<base::Error, kWriters> errors;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int s = 0; s < kMessages && !errors[w]; ++s) {
        const std::size_t len = size_of(w, s);
        std::vector<std::uint8_t> header(kHeader), payload(len);
        header[0] = static_cast<std::uint8_t>(w);
        for (int b = 0; b < 4; ++b) {
          header[1 + b] = static_cast<std::uint8_t>(s >> (8 * b));
          header[5 + b] = static_cast<std::uint8_t>(len >> (8 * b));
        }
        for (std::size_t i = 0; i < len; ++i) payload[i] = byte_of(w, s, i);
        // Header and payload go out in one Write, which must deliver them contiguously even while
        // the other writers are active.
        const net::ConstBuffer parts[] = {header, payload};
        errors[w] = tls.Write(parts);
      }
    });
  }
  for (auto& t : writers) t.join();
  for (const auto& err : errors) EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(reader.get(), "");
}

// The accepted socket stays open but silent until the test ends, so the handshake can only stop at
// its 50 ms deadline, reported as kTimeout.
TEST(TlsHandshakeTest, SilentServerRunsIntoTheDeadline) {
  auto listener = testsupport::TcpListener::Listen();
  ASSERT_TRUE(listener.ok()) << listener.error().message();
  auto tcp = net::DialTcp("127.0.0.1", (*listener)->Port(), 10s);
  ASSERT_TRUE(tcp.ok()) << tcp.error().message();
  auto server = (*listener)->Accept(10s);
  ASSERT_TRUE(server.ok()) << server.error().message();

  net::TlsConfig config;
  config.server_name = "localhost";
  auto tls = net::ClientTls(std::move(*tcp), config, net::Clock::now() + 50ms);
  ASSERT_FALSE(tls.ok());
  EXPECT_EQ(tls.error().kind(), ErrorKind::kTimeout) << tls.error().message();
}

TEST(TlsHandshakeTest, NonTlsServerFailsCleanly) {
  auto listener = testsupport::TcpListener::Listen();
  ASSERT_TRUE(listener.ok()) << listener.error().message();
  auto tcp = net::DialTcp("127.0.0.1", (*listener)->Port(), 10s);
  ASSERT_TRUE(tcp.ok()) << tcp.error().message();
  auto server = (*listener)->Accept(10s);
  ASSERT_TRUE(server.ok()) << server.error().message();
  // Plain HTTP followed by Close. The handshake must fail from the bad bytes or the end of stream,
  // not by waiting out the deadline.
  ASSERT_FALSE(WriteString(**server, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"));
  (*server)->Close();

  net::TlsConfig config;
  config.server_name = "localhost";
  auto tls = net::ClientTls(std::move(*tcp), config, net::Clock::now() + kSafety);
  ASSERT_FALSE(tls.ok());
  EXPECT_NE(tls.error().kind(), ErrorKind::kTimeout) << tls.error().message();
}

}  // namespace
}  // namespace nettest
