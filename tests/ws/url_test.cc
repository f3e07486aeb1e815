/*
 * Checks ws::ParseUrl on a table of valid URLs against the expected scheme, host, hostname, port
 * and request URI, and on malformed URLs against exact error texts that follow Go's net/url
 * wording. Each table runs as a parameterised gtest suite with one test per row, and one plain
 * test covers a relative URL.
 */
#include "ws/url.h"

#include <gtest/gtest.h>


namespace {

struct UrlCase {
  const char* raw;
  const char* scheme;
  const char* host;
  // The host without its port or IPv6 brackets.
  const char* hostname;
  const char* port;
  // The path and query as sent in the request line; the fragment is not part of it.
  const char* request_uri;
};

class UrlParseTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlParseTest, SplitsTheParts) {
  const UrlCase& c = GetParam();
  auto url = ws::ParseUrl(c.raw);
  ASSERT_TRUE(url.ok()) << url.error().message();
  EXPECT_EQ(url->scheme, c.scheme);
  EXPECT_EQ(url->host, c.host);
  EXPECT_EQ(url->Hostname(), c.hostname);
  EXPECT_EQ(url->Port(), c.port);
  EXPECT_EQ(url->RequestUri(), c.request_uri);
}

// The rows show that the scheme is lowercased while host case is kept, brackets are dropped and
// "%25" in the host decodes to "%", path escapes stay as written while spaces and non-ASCII are
// encoded ("ä" becomes "%C3%A4"), userinfo and fragment are dropped, an empty path becomes "/", a
// colon with no port gives an empty port, and an opaque "ws:opaque?q" keeps "opaque?q".
INSTANTIATE_TEST_SUITE_P(
    Urls, UrlParseTest,
    ::testing::Values(UrlCase{"wss://relay.example.com/ws/device", "wss", "relay.example.com", "relay.example.com", "",
                              "/ws/device"},
                      UrlCase{"ws://127.0.0.1:8080/ws/device?x=1&y=2", "ws", "127.0.0.1:8080", "127.0.0.1", "8080",
                              "/ws/device?x=1&y=2"},
                      UrlCase{"WSS://Relay.Example:443", "wss", "Relay.Example:443", "Relay.Example", "443", "/"},
                      UrlCase{"wss://[::1]:9443/a", "wss", "[::1]:9443", "::1", "9443", "/a"},
                      UrlCase{"wss://[fe80::1%25eth0]/", "wss", "[fe80::1%eth0]", "fe80::1%eth0", "", "/"},
                      UrlCase{"ws://host/a%20b/c%2Fd", "ws", "host", "host", "", "/a%20b/c%2Fd"},
                      UrlCase{"ws://host/a b", "ws", "host", "host", "", "/a%20b"},
                      UrlCase{"ws://host/ä", "ws", "host", "host", "", "/%C3%A4"},
                      UrlCase{"ws://host/p?", "ws", "host", "host", "", "/p?"},
                      UrlCase{"ws://host?q", "ws", "host", "host", "", "/?q"},
                      UrlCase{"ws://user:pw@host:81/x#frag", "ws", "host:81", "host", "81", "/x"},
                      UrlCase{"ws://host:/x", "ws", "host:", "host", "", "/x"},
                      UrlCase{"ws:opaque?q", "ws", "", "", "", "opaque?q"},
                      UrlCase{"//host/x", "", "host", "host", "", "/x"}));

struct UrlErrorCase {
  const char* raw;
  const char* error;
};

class UrlErrorTest : public ::testing::TestWithParam<UrlErrorCase> {};

TEST_P(UrlErrorTest, ReportsLikeGo) {
  auto url = ws::ParseUrl(GetParam().raw);
  ASSERT_FALSE(url.ok());
  // Each error text quotes the raw input, with control characters written as escapes such as \x01.
  EXPECT_EQ(url.error().message(), GetParam().error);
}

// Escapes are also checked in a host without brackets, so "%41" there is refused even though it is
// a well-formed escape.
INSTANTIATE_TEST_SUITE_P(
    Errors, UrlErrorTest,
    ::testing::Values(
        UrlErrorCase{"://host", "parse \"://host\": missing protocol scheme"},
        UrlErrorCase{"ws://ho st/", "parse \"ws://ho st/\": invalid character \" \" in host name"},
        UrlErrorCase{"ws://host:80x/", "parse \"ws://host:80x/\": invalid port \":80x\" after host"},
        UrlErrorCase{"ws://[::1/", "parse \"ws://[::1/\": missing ']' in host"},
        UrlErrorCase{"ws://[::1]x/", "parse \"ws://[::1]x/\": invalid port \"x\" after host"},
        UrlErrorCase{"ws://host/%zz", "parse \"ws://host/%zz\": invalid URL escape \"%zz\""},
        UrlErrorCase{"ws://host/%4", "parse \"ws://host/%4\": invalid URL escape \"%4\""},
        UrlErrorCase{"ws://ho%41st/", "parse \"ws://ho%41st/\": invalid URL escape \"%41\""},
        UrlErrorCase{"ws://host/\x01", "parse \"ws://host/\\x01\": net/url: invalid control character in URL"},
        UrlErrorCase{"ws://us er@host/", "parse \"ws://us er@host/\": net/url: invalid userinfo"}));

// "1a" starts with a digit and cannot be a scheme, so the string is parsed as relative, and a
// colon in its first path segment is refused.
TEST(UrlTest, RelativeFirstSegmentWithColonIsRefused) {
  auto url = ws::ParseUrl("1a:b");
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error().message(), "parse \"1a:b\": first path segment in URL cannot contain colon");
}

}  // namespace
