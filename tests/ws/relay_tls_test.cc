// wss against the in-process relay with a self-signed certificate (Linux:
// the relay's TLS side is OpenSSL).

#include <gtest/gtest.h>

#include <string>

#include "relay/relay.h"
#include "relay/scenarios.h"
#include "support/test_cert.h"
#include "ws/conn.h"
#include "ws/fake_proxy.h"
#include "ws/pinning.h"
#include "ws/transport.h"

namespace {

using namespace std::chrono_literals;

// Copies the payload bytes into a string for comparison.
std::string Text(const ws::Message& msg) { return std::string(msg.payload.begin(), msg.payload.end()); }

// Starts a fresh TLS relay for each test, using a self-signed certificate made for "localhost".
class RelayTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    relay::Options options = relay::ScenarioOptions();
    // certificate_ is set by its member initializer before SetUp runs, so it is ready here.
    options.tls = certificate_;
    auto started = relay::Relay::Start(options);
    ASSERT_TRUE(started.ok()) << started.error().message();
    relay_ = std::move(*started);
  }

  // Builds a wss URL from the relay's port, which is only known after Start.
  std::string Url(const std::string& host, const std::string& path) const {
    return "wss://" + host + ":" + std::to_string(relay_->Port()) + path;
  }

  const testsupport::TestCertificate certificate_ = testsupport::MakeSelfSignedCertificate("localhost");
  std::unique_ptr<relay::Relay> relay_;
};

TEST_F(RelayTlsTest, PinnedCertificateConnectsWithServerNameFromTheUrl) {
  // Given only the fingerprint, PinnedTo leaves server_name empty, so the dial has to take the
  // name from the URL host.
  const net::TlsConfig pinned = wstest::PinnedTo(certificate_.sha256_hex);
  auto conn = ws::Conn::Dial(Url("localhost", "/headers"), &pinned, 10s);
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  EXPECT_TRUE(pinned.server_name.empty());  // the caller's config is left alone

  auto description = (*conn)->Read();
  ASSERT_TRUE(description.ok()) << description.error().message();
  const std::string text = Text(*description);
  EXPECT_NE(text.find("GET /headers HTTP/1.1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Host: localhost:" + std::to_string(relay_->Port()) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("sni=localhost"), std::string::npos) << text;

  // 200000 bytes spans several TLS records in each direction.
  std::vector<std::uint8_t> big(200000, 0x5A);
  ASSERT_FALSE((*conn)->WriteBinary(big));
  auto echo = (*conn)->Read();
  ASSERT_TRUE(echo.ok()) << echo.error().message();
  EXPECT_EQ(echo->payload, big);
}

TEST_F(RelayTlsTest, BytesBehindTheUpgradeSurviveTls) {
  const net::TlsConfig pinned = wstest::PinnedTo(certificate_.sha256_hex, "localhost");
  // The URL uses the IP address, so the server name comes from the config; the greeting read past
  // the upgrade must survive TLS buffering.
  auto conn = ws::Conn::Dial(Url("127.0.0.1", "/greet"), &pinned, 10s);
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  auto msg = (*conn)->Read();
  ASSERT_TRUE(msg.ok()) << msg.error().message();
  EXPECT_EQ(Text(*msg), "willkommen");
}

TEST_F(RelayTlsTest, StandardVerificationRefusesTheSelfSignedCertificate) {
  auto conn = ws::Conn::Dial(Url("localhost", "/echo"), nullptr, 10s);
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error().message().rfind("ws:", 0), std::string::npos) << conn.error().message();
  // No request was logged, because the refusal happened during TLS, before any upgrade request
  // reached the relay.
  EXPECT_TRUE(relay_->Requests().empty());
}

TEST_F(RelayTlsTest, WrongPinIsRefused) {
  const net::TlsConfig pinned = wstest::PinnedTo(std::string(64, '0'), "localhost");
  auto conn = ws::Conn::Dial(Url("127.0.0.1", "/echo"), &pinned, 10s);
  ASSERT_FALSE(conn.ok());
  // The message must mention the fingerprint word, which sets a pin mismatch apart from other TLS
  // failures.
  EXPECT_NE(conn.error().message().find("Fingerabdruck"), std::string::npos) << conn.error().message();
}

// extra_root_pem trusts the self-signed certificate as a root, so chain verification passes, but
// the name must still match: with the same URL, "localhost" passes and an explicit "other.example"
// fails, so server_name overrides the URL host.
TEST_F(RelayTlsTest, TrustedRootChecksTheServerName) {
  net::TlsConfig trusted;
  trusted.extra_root_pem = certificate_.cert_pem;
  auto good = ws::Conn::Dial(Url("localhost", "/echo"), &trusted, 10s);
  EXPECT_TRUE(good.ok()) << good.error().message();

  trusted.server_name = "other.example";
  auto wrong_name = ws::Conn::Dial(Url("localhost", "/echo"), &trusted, 10s);
  EXPECT_FALSE(wrong_name.ok());
}

TEST_F(RelayTlsTest, RejectionOverTls) {
  const net::TlsConfig pinned = wstest::PinnedTo(certificate_.sha256_hex, "localhost");
  auto conn = ws::Conn::Dial(Url("127.0.0.1", "/reject"), &pinned, 10s);
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error().message(), "ws: Handshake abgelehnt (403 Forbidden)");
}

// Through a proxy's tunnel the TLS handshake, the server name, the pin and the
// upgrade are still the relay's: the proxy only sees CONNECT.
TEST_F(RelayTlsTest, ThroughAProxyTheTlsAndUpgradeAreTheRelays) {
  // One scripted step: answer CONNECT with 200 and forward the tunnel to the relay's port.
  wstest::FakeProxy proxy({{"HTTP/1.1 200 Connection established\r\n\r\n", wstest::ProxyStep::Then::kForward,
                            relay_->Port()}});
  ws::Transport transport = ws::Transport::Network();
  std::vector<std::string> asked;
  // Logs each lookup as "scheme host port" and always returns the fake proxy.
  transport.find_proxy = [&](const std::string& scheme, const std::string& host, std::uint16_t port) {
    asked.push_back(scheme + " " + host + " " + std::to_string(port));
    return std::optional<net::ProxyServer>(net::ProxyServer{"127.0.0.1", proxy.Port()});
  };
  const net::TlsConfig pinned = wstest::PinnedTo(certificate_.sha256_hex);
  auto conn = ws::DialOver(transport, Url("localhost", "/headers"), &pinned, 10s);
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  const std::string port = std::to_string(relay_->Port());
  // The lookup runs once, with the URL's scheme, host and port.
  EXPECT_EQ(asked, std::vector<std::string>{"wss localhost " + port});
  // The proxy sees only the CONNECT head naming host:port; the TLS handshake and the upgrade pass
  // through the tunnel encrypted.
  EXPECT_EQ(proxy.Heads(),
            std::vector<std::string>{"CONNECT localhost:" + port + " HTTP/1.1\r\nHost: localhost:" + port + "\r\n\r\n"});

  auto description = (*conn)->Read();
  ASSERT_TRUE(description.ok()) << description.error().message();
  const std::string text = Text(*description);
  EXPECT_NE(text.find("GET /headers HTTP/1.1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Host: localhost:" + port + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("sni=localhost"), std::string::npos) << text;
}

TEST_F(RelayTlsTest, ThroughAProxyAWrongPinIsStillRefused) {
  wstest::FakeProxy proxy({{"HTTP/1.1 200 Connection established\r\n\r\n", wstest::ProxyStep::Then::kForward,
                            relay_->Port()}});
  ws::Transport transport = ws::Transport::Network();
  transport.find_proxy = [&](const std::string&, const std::string&, std::uint16_t) {
    return std::optional<net::ProxyServer>(net::ProxyServer{"127.0.0.1", proxy.Port()});
  };
  const net::TlsConfig pinned = wstest::PinnedTo(std::string(64, '0'), "localhost");
  auto conn = ws::DialOver(transport, Url("127.0.0.1", "/echo"), &pinned, 10s);
  ASSERT_FALSE(conn.ok());
  EXPECT_NE(conn.error().message().find("Fingerabdruck"), std::string::npos) << conn.error().message();
  // The tunnel was opened exactly once; the pin check fails inside it, against the relay's
  // certificate.
  EXPECT_EQ(proxy.Connections(), 1);
}

TEST_F(RelayTlsTest, WithoutAProxyTheDialIsDirect) {
  // This proxy would answer 403 and close, so a successful dial shows that it was never used.
  wstest::FakeProxy proxy({{"HTTP/1.1 403 Forbidden\r\n\r\n", wstest::ProxyStep::Then::kClose}});
  ws::Transport transport = ws::Transport::Network();
  int asked = 0;
  transport.find_proxy = [&](const std::string&, const std::string&, std::uint16_t) {
    ++asked;
    // An empty optional means no proxy, so DialOver connects directly.
    return std::optional<net::ProxyServer>();
  };
  const net::TlsConfig pinned = wstest::PinnedTo(certificate_.sha256_hex, "localhost");
  auto conn = ws::DialOver(transport, Url("127.0.0.1", "/greet"), &pinned, 10s);
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  auto msg = (*conn)->Read();
  ASSERT_TRUE(msg.ok()) << msg.error().message();
  EXPECT_EQ(Text(*msg), "willkommen");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(proxy.Connections(), 0);
}

}  // namespace
