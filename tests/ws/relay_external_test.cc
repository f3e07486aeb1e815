// Dial against the native velmora_relay that the Wine test run starts beside
// the Windows tests (found through VELMORA_RELAY); skipped without it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "support/cannot_run.h"
#include "ws/conn.h"
#include "ws/pinning.h"
#include "support/relay_info.h"

namespace {

using namespace std::chrono_literals;

// Copies the payload bytes into a string for comparison.
std::string Text(const ws::Message& msg) { return std::string(msg.payload.begin(), msg.payload.end()); }

// Reads connection info for a relay that was started outside the test; without the ws, wss and
// sha256 entries every test is reported as unable to run.
class ExternalRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info_ = testsupport::RelayInfo();
    // count() is used so the check itself does not insert empty entries through operator[].
    if (!info_.count("ws") || !info_.count("wss") || !info_.count("sha256")) {
      VELMORA_CANNOT_RUN("VELMORA_RELAY not set");
    }
    // The host name used for wss URLs and server names, "localhost" when no name entry is given.
    name_ = info_.count("name") ? info_["name"] : "localhost";
  }

  std::string WssUrl(const std::string& host, const std::string& path) {
    return "wss://" + host + ":" + info_["wss"] + path;
  }

  std::map<std::string, std::string> info_;
  std::string name_;
};

TEST_F(ExternalRelayTest, PlainEcho) {
  // Plain ws on loopback; the text has a non-ASCII character, so its UTF-8 bytes must come back
  // unchanged.
  auto conn = ws::Conn::Dial("ws://127.0.0.1:" + info_["ws"] + "/echo", nullptr, 10s);
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  ASSERT_FALSE((*conn)->WriteText("grüezi"));
  auto msg = (*conn)->Read();
  ASSERT_TRUE(msg.ok()) << msg.error().message();
  EXPECT_EQ(Text(*msg), "grüezi");
}

TEST_F(ExternalRelayTest, PinnedWssSendsHostAndServerNameFromTheUrl) {
  // The pin is given without a server name, so the test expects the name to come from the URL
  // host, as the relay's "sni=" line shows.
  const net::TlsConfig pinned = wstest::PinnedTo(info_["sha256"]);
  auto conn = ws::Conn::Dial(WssUrl(name_, "/headers"), &pinned, 10s);
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  auto description = (*conn)->Read();
  ASSERT_TRUE(description.ok()) << description.error().message();
  const std::string text = Text(*description);
  // /headers replies with a text description of the request, one item per line ending in "\n".
  EXPECT_NE(text.find("GET /headers HTTP/1.1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Host: " + name_ + ":" + info_["wss"] + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("sni=" + name_), std::string::npos) << text;

  // Larger than one TLS record, in both directions.
  std::vector<std::uint8_t> big(300000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 13);
  ASSERT_FALSE((*conn)->WriteBinary(big));
  auto echo = (*conn)->Read();
  ASSERT_TRUE(echo.ok()) << echo.error().message();
  EXPECT_EQ(echo->opcode, ws::kBinary);
  EXPECT_EQ(echo->payload, big);
  EXPECT_FALSE((*conn)->Close());
}

TEST_F(ExternalRelayTest, WssFramesBehindTheUpgradeAndServerClose) {
  // The URL host here is an IP address, so the server name is passed with the pin explicitly.
  const net::TlsConfig pinned = wstest::PinnedTo(info_["sha256"], name_);
  auto greet = ws::Conn::Dial(WssUrl("127.0.0.1", "/greet"), &pinned, 10s);
  ASSERT_TRUE(greet.ok()) << greet.error().message();
  auto msg = (*greet)->Read();
  ASSERT_TRUE(msg.ok()) << msg.error().message();
  EXPECT_EQ(Text(*msg), "willkommen");

  auto closing = ws::Conn::Dial(WssUrl("127.0.0.1", "/close"), &pinned, 10s);
  ASSERT_TRUE(closing.ok()) << closing.error().message();
  auto end = (*closing)->Read();
  ASSERT_FALSE(end.ok());
  EXPECT_EQ(end.error().kind(), base::ErrorKind::kEndOfStream);
}

TEST_F(ExternalRelayTest, WssRejection) {
  const net::TlsConfig pinned = wstest::PinnedTo(info_["sha256"], name_);
  auto conn = ws::Conn::Dial(WssUrl("127.0.0.1", "/reject"), &pinned, 10s);
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error().message(), "ws: Handshake abgelehnt (403 Forbidden)");
}

// With a null config, standard certificate verification runs; the self-signed certificate fails
// during TLS, before the ws handshake, so there is no "ws:" prefix.
TEST_F(ExternalRelayTest, StandardVerificationRefusesTheSelfSignedCertificate) {
  auto conn = ws::Conn::Dial(WssUrl(name_, "/echo"), nullptr, 10s);
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error().message().rfind("ws:", 0), std::string::npos) << conn.error().message();
}

TEST_F(ExternalRelayTest, WrongPinIsRefused) {
  // 64 hex digits, the length of a SHA-256 fingerprint in hex, that must not match the relay's
  // certificate.
  const net::TlsConfig pinned = wstest::PinnedTo(std::string(64, 'f'), name_);
  auto conn = ws::Conn::Dial(WssUrl("127.0.0.1", "/echo"), &pinned, 10s);
  ASSERT_FALSE(conn.ok());
}

}  // namespace
