// Which proxy the system's settings name for the relay, and when the bypass
// list sends the connection direct.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/proxy_settings.h"
#include "net/tls_credential_choice.h"

namespace {

using namespace std::chrono_literals;
using net::ProxyServer;

// One proxy list in the form the system stores, the relay's scheme, and the server PickProxy must
// choose, or nullopt to go direct.
struct PickCase {
  const char* list;
  const char* scheme;
  std::optional<ProxyServer> expected;
};

class PickProxyTest : public ::testing::TestWithParam<PickCase> {};

// wss is matched against "https=" entries and ws against "http=" entries, case-insensitively. A
// scheme-specific entry beats a generic one wherever it stands, so "generic:1;https=secure:2"
// gives secure:2.
TEST_P(PickProxyTest, PicksTheEntryForTheScheme) {
  const PickCase& c = GetParam();
  EXPECT_EQ(net::PickProxy(c.list, c.scheme), c.expected) << c.list << " for " << c.scheme;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PickProxyTest,
    ::testing::Values(PickCase{"proxy.corp:3128", "wss", ProxyServer{"proxy.corp", 3128}},
                      PickCase{"proxy.corp", "wss", ProxyServer{"proxy.corp", 80}},
                      PickCase{"http://proxy.corp:8080/", "wss", ProxyServer{"proxy.corp", 8080}},
                      PickCase{"HTTP://Proxy.Corp:8080", "ws", ProxyServer{"Proxy.Corp", 8080}},
                      PickCase{"http=web:80;https=secure:443", "wss", ProxyServer{"secure", 443}},
                      PickCase{"http=web:80;https=secure:443", "ws", ProxyServer{"web", 80}},
                      PickCase{"HTTPS=secure:8443", "wss", ProxyServer{"secure", 8443}},
                      PickCase{"http=web:80", "wss", std::nullopt},
                      PickCase{"generic:1;https=secure:2", "wss", ProxyServer{"secure", 2}},
                      PickCase{"https=bad:port;generic:1", "wss", ProxyServer{"generic", 1}},
                      PickCase{"socks=s:1080", "wss", std::nullopt},
                      PickCase{"socks://s:1080;fallback:3128", "wss", ProxyServer{"fallback", 3128}},
                      PickCase{"https://tls-proxy:443", "wss", std::nullopt},
                      PickCase{"first:1 second:2", "wss", ProxyServer{"first", 1}},
                      PickCase{"[fd00::1]:3128", "wss", ProxyServer{"fd00::1", 3128}},
                      PickCase{"[fd00::1]", "wss", ProxyServer{"fd00::1", 80}}, PickCase{"p:0", "wss", std::nullopt},
                      PickCase{"p:65536", "wss", std::nullopt}, PickCase{"p:", "wss", std::nullopt},
                      PickCase{"", "wss", std::nullopt}, PickCase{" ; ", "wss", std::nullopt}));

// One bypass list, the request's scheme, host and port, and whether Bypassed must send that
// request direct.
struct BypassCase {
  const char* bypass;
  const char* scheme;
  const char* host;
  std::uint16_t port;
  bool bypassed;
};

class BypassTest : public ::testing::TestWithParam<BypassCase> {};

TEST_P(BypassTest, MatchesTheList) {
  const BypassCase& c = GetParam();
  EXPECT_EQ(net::Bypassed(c.bypass, c.scheme, c.host, c.port), c.bypassed)
      << "\"" << c.bypass << "\" " << c.scheme << "://" << c.host << ":" << c.port;
}

// "<local>" matches dot-free names in any case, but not the IPv6 literal "::1", and "<-loopback>"
// matches nothing. A pattern must cover the whole host: "*" spans any characters, dots included,
// and "a*b*c" needs backtracking to match "aXbYbZc". A ":port" must equal the request's port,
// while ":*" or no port accepts any. A scheme prefix limits the entry to that request scheme.
// Entries may be split by ";", "," or spaces, and empty entries match nothing.
INSTANTIATE_TEST_SUITE_P(
    Lists, BypassTest,
    ::testing::Values(
        // <local>: names without a dot only.
        BypassCase{"<local>", "wss", "relay", 443, true}, BypassCase{"<local>", "wss", "relay.corp", 443, false},
        BypassCase{"<LOCAL>", "wss", "relay", 443, true}, BypassCase{"<local>", "wss", "::1", 443, false},
        BypassCase{"<-loopback>", "wss", "localhost", 443, false},
        // Wildcards and case.
        BypassCase{"*.corp.example", "wss", "relay.corp.example", 443, true},
        BypassCase{"*.corp.example", "wss", "RELAY.Corp.Example", 443, true},
        BypassCase{"*.corp.example", "wss", "corp.example", 443, false},
        BypassCase{"*.corp.example", "wss", "relay.corp.example.evil", 443, false},
        BypassCase{"10.*", "wss", "10.1.2.3", 443, true}, BypassCase{"10.*", "wss", "110.1.2.3", 443, false},
        BypassCase{"*relay*", "wss", "my-relay-01.net", 443, true}, BypassCase{"*", "wss", "anything", 1, true},
        BypassCase{"relay.example", "wss", "relay.example", 443, true},
        BypassCase{"relay.example", "wss", "www.relay.example", 443, false},
        BypassCase{"a*b*c", "wss", "aXbYbZc", 1, true}, BypassCase{"a*b*c", "wss", "aXbYbZ", 1, false},
        // Ports.
        BypassCase{"relay.example:443", "wss", "relay.example", 443, true},
        BypassCase{"relay.example:443", "wss", "relay.example", 8443, false},
        BypassCase{"relay.example:*", "wss", "relay.example", 8443, true},
        BypassCase{"[::1]:443", "wss", "::1", 443, true}, BypassCase{"[::1]", "wss", "::1", 8443, true},
        // Schemes of the request (wss is https, ws is http).
        BypassCase{"https://relay.example", "wss", "relay.example", 443, true},
        BypassCase{"https://relay.example", "ws", "relay.example", 80, false},
        BypassCase{"http://*.example", "ws", "relay.example", 80, true},
        // Lists.
        BypassCase{"a.example; b.example", "wss", "b.example", 443, true},
        BypassCase{"a.example,b.example", "wss", "b.example", 443, true},
        BypassCase{"a.example b.example", "wss", "c.example", 443, false}, BypassCase{"", "wss", "relay", 443, false},
        BypassCase{";;,", "wss", "relay", 443, false}));

// ProxyFor checks the bypass list before the proxy list. Here "relay.intern" and the dot-free
// "relay" go direct while "relay.example" uses the proxy. An empty or whitespace-only proxy list
// also gives no proxy.
TEST(ProxyForTest, BypassWinsOverTheList) {
  const net::ProxySettings settings{"proxy:3128", "<local>;*.intern"};
  EXPECT_EQ(net::ProxyFor(settings, "wss", "relay.example", 443), (ProxyServer{"proxy", 3128}));
  EXPECT_EQ(net::ProxyFor(settings, "wss", "relay.intern", 443), std::nullopt);
  EXPECT_EQ(net::ProxyFor(settings, "wss", "relay", 443), std::nullopt);
  EXPECT_EQ(net::ProxyFor({"", "*"}, "wss", "relay.example", 443), std::nullopt);
  EXPECT_EQ(net::ProxyFor({"  ", ""}, "wss", "relay.example", 443), std::nullopt);
}

// ResolverUrl turns wss into https and ws into http, always writes the port, and brackets an IPv6
// host. Address brackets an IPv6 host the same way.
TEST(ProxyForTest, ResolverUrlNamesTheRelaySchemeHostAndPort) {
  EXPECT_EQ(net::ResolverUrl("wss", "relay.example", 443), "https://relay.example:443/");
  EXPECT_EQ(net::ResolverUrl("ws", "relay.example", 8080), "http://relay.example:8080/");
  EXPECT_EQ(net::ResolverUrl("wss", "fd00::2", 443), "https://[fd00::2]:443/");
  EXPECT_EQ((ProxyServer{"fd00::1", 3128}).Address(), "[fd00::1]:3128");
  EXPECT_EQ((ProxyServer{"proxy", 3128}).Address(), "proxy:3128");
}

// Trace with a 10-minute pause: the first two calls ask the resolver (asked 2). The failure at t0
// asks once more (asked 3) and falls back to the manual list. At t0+9min the manual list and its
// "<local>" bypass answer without asking. At t0+10min the pause has ended, so the resolver is
// asked again (asked 4).
TEST(UserProxyChooserTest, AutomaticResolutionFirstThenTheManualList) {
  net::UserProxyChooser chooser(10min);
  const auto t0 = net::UserProxyChooser::Clock::time_point() + 1h;
  net::UserProxySettings user;
  user.auto_detect = true;
  user.manual = {"manual:8080", "<local>"};
  int asked = 0;
  std::optional<net::ProxySettings> found = net::ProxySettings{"pac:3128", ""};
  auto resolve = [&](const net::UserProxySettings&) {
    ++asked;
    return found;
  };

  // The script's answer decides, bypass included.
  EXPECT_EQ(chooser.Choose(user, resolve, "wss", "relay.example", 443, t0), (ProxyServer{"pac", 3128}));
  // An empty list from the resolver is an answer meaning direct, not a failure, so the manual list
  // is not used.
  found = net::ProxySettings{"", ""};  // the script says DIRECT
  EXPECT_EQ(chooser.Choose(user, resolve, "wss", "relay.example", 443, t0), std::nullopt);
  EXPECT_EQ(asked, 2);

  // A failure falls back to the manual list and is not retried for 10 minutes.
  found.reset();
  EXPECT_EQ(chooser.Choose(user, resolve, "wss", "relay.example", 443, t0), (ProxyServer{"manual", 8080}));
  EXPECT_EQ(chooser.Choose(user, resolve, "wss", "relay.example", 443, t0 + 9min), (ProxyServer{"manual", 8080}));
  EXPECT_EQ(chooser.Choose(user, resolve, "wss", "relay", 443, t0 + 9min), std::nullopt);
  EXPECT_EQ(asked, 3);
  found = net::ProxySettings{"pac:3128", ""};
  EXPECT_EQ(chooser.Choose(user, resolve, "wss", "relay.example", 443, t0 + 10min), (ProxyServer{"pac", 3128}));
  EXPECT_EQ(asked, 4);
}

// Without auto_detect or auto_config_url, the resolver is never called and the manual list
// decides. Setting auto_config_url alone is enough to consult it (asked becomes 1). Empty settings
// give no proxy.
TEST(UserProxyChooserTest, WithoutAutomaticSettingsOnlyTheManualListCounts) {
  net::UserProxyChooser chooser;
  net::UserProxySettings user;
  user.manual = {"manual:8080", ""};
  int asked = 0;
  auto resolve = [&](const net::UserProxySettings&) {
    ++asked;
    return std::optional<net::ProxySettings>(net::ProxySettings{"pac:1", ""});
  };
  EXPECT_EQ(chooser.Choose(user, resolve, "wss", "relay.example", 443, {}), (ProxyServer{"manual", 8080}));
  user.auto_config_url = "http://wpad.corp/proxy.pac";
  EXPECT_EQ(chooser.Choose(user, resolve, "wss", "relay.example", 443, {}), (ProxyServer{"pac", 1}));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(chooser.Choose({}, resolve, "wss", "relay.example", 443, {}), std::nullopt);
}

// The first credential kind covers the version range {2, 3}. After a refusal the next kind covers
// {2, 2}, and after a second refusal there is nothing left to try.
TEST(TlsCredentialChoiceTest, NewestStructureFirstThenTls12Only) {
  using net::TlsCredentialKind;
  EXPECT_EQ(net::FirstTlsCredential(), TlsCredentialKind::kSchCredentials);
  EXPECT_EQ(net::TlsVersionsOf(TlsCredentialKind::kSchCredentials), (net::TlsVersionRange{2, 3}));
  EXPECT_EQ(net::TlsCredentialAfterRefusal(TlsCredentialKind::kSchCredentials), TlsCredentialKind::kSchannelCred);
  EXPECT_EQ(net::TlsVersionsOf(TlsCredentialKind::kSchannelCred), (net::TlsVersionRange{2, 2}));
  EXPECT_EQ(net::TlsCredentialAfterRefusal(TlsCredentialKind::kSchannelCred), std::nullopt);
}

}  // namespace
