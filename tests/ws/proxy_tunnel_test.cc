// The CONNECT tunnel against a scripted proxy on loopback: what each kind of
// answer makes of the dial, and what the proxy was asked.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "net/dial.h"
#include "ws/fake_proxy.h"
#include "ws/proxy_tunnel.h"

namespace {

using namespace std::chrono_literals;
using wstest::FakeProxy;
using wstest::ProxyStep;
using Then = ProxyStep::Then;

// Answers every challenge with "<scheme>:<step>:<challenge>", so the test
// sees which token went where.
class ScriptedAuth final : public net::ProxyAuth {
 public:
  // steps_ counts calls on this one object, so each new authenticator starts counting again from
  // 1.
  explicit ScriptedAuth(std::string scheme) : scheme_(std::move(scheme)) {}
  // Under Negotiate, a first call with an empty challenge yields "Negotiate:1:"; under NTLM, a
  // second call with challenge "nonce-7" yields "NTLM:2:nonce-7".
  base::Result<std::vector<std::uint8_t>> Step(std::span<const std::uint8_t> challenge) override {
    const std::string token =
        scheme_ + ":" + std::to_string(++steps_) + ":" + std::string(challenge.begin(), challenge.end());
    return std::vector<std::uint8_t>(token.begin(), token.end());
  }

 private:
  std::string scheme_;
  int steps_ = 0;
};

// Has the factory shape OpenTunnel takes; the second argument is ignored, and every call makes a
// fresh ScriptedAuth with its count at zero.
base::Result<std::unique_ptr<net::ProxyAuth>> Scripted(const std::string& scheme, const std::string&) {
  return std::unique_ptr<net::ProxyAuth>(std::make_unique<ScriptedAuth>(scheme));
}

// Base64 of the text, in the form that appears in Proxy-Authenticate and Proxy-Authorization
// headers.
std::string B64(const std::string& text) { return crypto::Base64Encode(crypto::AsBytes(text)); }

// The exact CONNECT head OpenTunnel is expected to send for relay.example:443 without credentials.
const std::string kRequest = "CONNECT relay.example:443 HTTP/1.1\r\nHost: relay.example:443\r\n\r\n";
// Offers three schemes and a 6-byte body matching Content-Length, which the client must read past
// before it can reuse the connection.
const std::string k407Negotiate =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Negotiate\r\n"
    "Proxy-Authenticate: NTLM\r\nProxy-Authenticate: Basic realm=\"corp\"\r\nContent-Length: 6\r\n\r\ndenied";
const std::string k200 = "HTTP/1.1 200 Connection established\r\n\r\n";
// The start of a TLS record, as a server's first bytes through the tunnel.
const std::string kTlsBytes = std::string("\x16\x03\x03\x00\x05", 5) + "hello";

struct TunnelCase {
  const char* name;
  std::vector<ProxyStep> steps;
  // Expected error with "proxy 127.0.0.1:<port>: " in front; empty: the tunnel opens.
  std::string error;
  std::vector<std::string> heads;  // the requests the proxy must have seen; empty: not checked
  std::string first_bytes;         // what the tunnel's first read returns (when it opens)
  // The number of TCP connections the proxy must have accepted.
  int connections = 1;
};

std::vector<TunnelCase> Cases() {
  // The first Negotiate step gets an empty challenge, so the header carries the base64 of
  // "Negotiate:1:".
  const std::string auth1 = "Proxy-Authorization: Negotiate " + B64("Negotiate:1:") + "\r\n\r\n";
  const std::string plain = kRequest;
  // Drops the final CRLF of kRequest so the Proxy-Authorization line sits before the blank line;
  // auth1 ends that line and adds the blank line.
  const std::string with_auth1 = kRequest.substr(0, kRequest.size() - 2) + auth1;
  // The cases expect Negotiate to be chosen when NTLM is also offered, and an NTLM challenge token
  // on a kept connection to reach the same authenticator as its step 2. When the proxy closes
  // after a 407, with or without Connection: close, the token must go out on a second connection.
  // A 407 that keeps coming ends in the rejection error rather than looping.
  return {
      {"Open", {{k200, Then::kStall}}, "", {plain}, "", 1},
      {"OpenWithTlsBytesBehind", {{k200 + kTlsBytes, Then::kStall}}, "", {plain}, kTlsBytes, 1},
      {"OpenWithAnyTwoHundred", {{"HTTP/1.0 200 OK\r\nProxy-Agent: x\r\n\r\n", Then::kStall}}, "", {}, "", 1},
      {"NegotiateThenOpen",
       {{k407Negotiate, Then::kKeep}, {k200 + kTlsBytes, Then::kStall}},
       "",
       {plain, with_auth1},
       kTlsBytes,
       1},
      {"NtlmChallengeOnTheSameConnection",
       {{"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n",
         Then::kKeep},
        {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM " + B64("nonce-7") +
             "\r\nContent-Length: 0\r\n\r\n",
         Then::kKeep},
        {k200, Then::kStall}},
       "",
       {plain, kRequest.substr(0, kRequest.size() - 2) + "Proxy-Authorization: NTLM " + B64("NTLM:1:") + "\r\n\r\n",
        kRequest.substr(0, kRequest.size() - 2) + "Proxy-Authorization: NTLM " + B64("NTLM:2:nonce-7") + "\r\n\r\n"},
       "",
       1},
      {"ProxyClosesAfter407SoANewConnectionCarriesTheToken",
       {{"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Negotiate\r\nConnection: close\r\n\r\n",
         Then::kClose},
        {k200, Then::kStall}},
       "",
       {plain, with_auth1},
       "",
       2},
      {"ProxyClosesAKeptConnectionAfter407",
       {{"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Negotiate\r\nContent-Length: 0\r\n\r\n",
         Then::kClose},
        {k200, Then::kStall}},
       "",
       {plain, with_auth1},
       "",
       2},
      {"407Forever",
       {{"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Negotiate\r\nContent-Length: 0\r\n\r\n",
         Then::kKeep}},
       "Anmeldung am Proxy abgelehnt (407 Proxy Authentication Required)",
       {},
       "",
       1},
      {"407ForeverWithNewChallenges",
       {{"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM " + B64("again") +
             "\r\nContent-Length: 0\r\n\r\n",
         Then::kKeep}},
       "Anmeldung am Proxy abgelehnt (407 Proxy Authentication Required)",
       {},
       "",
       1},
      {"407OnlyBasic",
       {{"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n\r\n", Then::kStall}},
       "Anmeldung verlangt, aber weder Negotiate noch NTLM angeboten (407 Proxy Authentication Required)",
       {},
       "",
       1},
      {"Forbidden",
       {{"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", Then::kStall}},
       "Tunnel abgelehnt (403 Forbidden)",
       {plain},
       "",
       1},
      {"BadGateway",
       {{"HTTP/1.1 502 Bad Gateway\r\n\r\n", Then::kClose}},
       "Tunnel abgelehnt (502 Bad Gateway)",
       {},
       "",
       1},
      {"Garbage",
       {{"SSH-2.0-OpenSSH_9.2\r\n\r\n", Then::kStall}},
       "malformed HTTP response \"SSH-2.0-OpenSSH_9.2\"",
       {},
       "",
       1},
      {"BadChallengeToken",
       {{"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM ***\r\n\r\n", Then::kStall}},
       "malformed Proxy-Authenticate header \"NTLM ***\"",
       {},
       "",
       1},
      {"HeaderThatNeverEnds",
       {{"HTTP/1.1 200 OK\r\n", Then::kFlood}},
       "net/http: server response headers exceeded 65536 bytes; aborted",
       {},
       "",
       1},
      {"CloseMidResponse", {{"HTTP/1.1 200 Conn", Then::kClose}}, "unexpected EOF", {}, "", 1},
      {"CloseWithoutAnswer", {{"", Then::kClose}}, "unexpected EOF", {}, "", 1},
  };
}

class ProxyTunnelTest : public ::testing::TestWithParam<TunnelCase> {};

// Each case gets its own FakeProxy; OpenTunnel receives the real TCP dialer, the Scripted factory,
// the proxy address and a 10 s deadline.
TEST_P(ProxyTunnelTest, AnswerDecidesTheDial) {
  const TunnelCase& c = GetParam();
  FakeProxy proxy(c.steps);
  const net::ProxyServer server{"127.0.0.1", proxy.Port()};
  auto tunnel = ws::OpenTunnel(net::DialTcp, Scripted, server, "relay.example", 443, net::Clock::now() + 10s);
  if (c.error.empty()) {
    ASSERT_TRUE(tunnel.ok()) << tunnel.error().message();
    if (!c.first_bytes.empty()) {
      std::string got;
      std::uint8_t buffer[64];
      // Keeps reading until the expected count has arrived, since the bytes buffered behind the
      // 200 may come back over more than one read.
      while (got.size() < c.first_bytes.size()) {
        auto n = (*tunnel)->Read(buffer);
        ASSERT_TRUE(n.ok()) << n.error().message();
        got.append(reinterpret_cast<const char*>(buffer), *n);
      }
      EXPECT_EQ(got, c.first_bytes);
    }
    (*tunnel)->Close();
  } else {
    ASSERT_FALSE(tunnel.ok());
    // A failure must name the proxy by host and listening port before the cause.
    EXPECT_EQ(tunnel.error().message(), "proxy 127.0.0.1:" + std::to_string(proxy.Port()) + ": " + c.error);
  }
  if (!c.heads.empty()) {
    EXPECT_EQ(proxy.Heads(), c.heads);
  }
  // Whatever the script, the client sends at most kMaxProxyRequests requests, which is what bounds
  // the endless-407 cases.
  EXPECT_LE(static_cast<int>(proxy.Heads().size()), ws::kMaxProxyRequests);
  // Connections counts accepts, so a value of 2 shows that the client reconnected after the proxy
  // closed.
  EXPECT_EQ(proxy.Connections(), c.connections);
}

INSTANTIATE_TEST_SUITE_P(Answers, ProxyTunnelTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyTunnelTimeTest, AHeadThatStopsComingEndsAtTheDeadline) {
  // The proxy sends a partial head and then stalls, so only the 700 ms deadline can end the read.
  FakeProxy proxy({{"HTTP/1.1 200 OK\r\nX-Slow: 1\r\n", Then::kStall}});
  const auto start = net::Clock::now();
  auto tunnel =
      ws::OpenTunnel(net::DialTcp, Scripted, {"127.0.0.1", proxy.Port()}, "relay.example", 443, start + 700ms);
  ASSERT_FALSE(tunnel.ok());
  EXPECT_EQ(tunnel.error().kind(), base::ErrorKind::kTimeout);
  const std::string prefix = "proxy 127.0.0.1:" + std::to_string(proxy.Port()) + ": ";
  EXPECT_EQ(tunnel.error().message().rfind(prefix, 0), 0u) << tunnel.error().message();
  EXPECT_TRUE(tunnel.error().message().ends_with("i/o timeout")) << tunnel.error().message();
}

TEST(ProxyTunnelTimeTest, AProxyThatIsNotThereIsNamed) {
  // Destroying the proxy in this block closes its listener, and the dial to that port must then
  // fail with a dial error that names the proxy.
  std::uint16_t port;
  {
    FakeProxy gone({{k200, Then::kClose}});
    port = gone.Port();
  }
  auto tunnel =
      ws::OpenTunnel(net::DialTcp, Scripted, {"127.0.0.1", port}, "relay.example", 443, net::Clock::now() + 5s);
  ASSERT_FALSE(tunnel.ok());
  EXPECT_EQ(tunnel.error().message().rfind("proxy 127.0.0.1:" + std::to_string(port) + ": dial tcp 127.0.0.1:", 0), 0u)
      << tunnel.error().message();
}

TEST(ProxyTunnelTimeTest, WithoutAnAuthenticatorA407EndsTheDial) {
  FakeProxy proxy({{k407Negotiate, Then::kKeep}});
  // An empty factory means there is no authenticator, so a 407 offering Negotiate ends the dial
  // with a message that names Negotiate.
  auto tunnel =
      ws::OpenTunnel(net::DialTcp, {}, {"127.0.0.1", proxy.Port()}, "relay.example", 443, net::Clock::now() + 5s);
  ASSERT_FALSE(tunnel.ok());
  EXPECT_EQ(tunnel.error().message(),
            "proxy 127.0.0.1:" + std::to_string(proxy.Port()) + ": Anmeldung mit Negotiate hier nicht möglich");
}

TEST(ProxyTunnelTimeTest, AnIpv6TargetIsBracketed) {
  FakeProxy proxy({{k200, Then::kStall}});
  // An IPv6 literal target is wrapped in brackets in both the request line and the Host header.
  auto tunnel = ws::OpenTunnel(net::DialTcp, {}, {"127.0.0.1", proxy.Port()}, "::1", 8443, net::Clock::now() + 5s);
  ASSERT_TRUE(tunnel.ok()) << tunnel.error().message();
  (*tunnel)->Close();
  EXPECT_EQ(proxy.Heads(), std::vector<std::string>{"CONNECT [::1]:8443 HTTP/1.1\r\nHost: [::1]:8443\r\n\r\n"});
}

}  // namespace
