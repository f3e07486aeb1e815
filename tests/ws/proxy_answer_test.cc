// What the proxy's answer head says about the tunnel, the offers of a 407 and
// whether the connection can carry the next request.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/memory_stream.h"
#include "ws/buffered_reader.h"
#include "ws/proxy_answer.h"
#include "ws/frames.h"

namespace {

// One head and what ReadProxyAnswer should report for it: the kind, whether the connection can
// carry another request, and the body length to skip, or nullopt when there is no single usable
// length.
struct AnswerCase {
  const char* name;
  std::string head;
  ws::ProxyAnswer::Kind kind;
  bool keep_alive;
  std::optional<std::uint64_t> body_length;
};

class ProxyAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

// Writes the bytes to one end of an in-memory pair and closes it before reading, so the parser
// sees end of input right after them; rest, when given, receives whatever the reader buffered
// beyond the head.
base::Result<ws::ProxyAnswer> Read(const std::string& bytes, std::vector<std::uint8_t>* rest = nullptr) {
  auto [client, server] = testsupport::MakeStreamPair();
  (void)wstest::WriteAll(*server, wstest::ToBytes(bytes));
  server->Close();
  ws::BufferedReader reader(*client);
  auto answer = ws::ReadProxyAnswer(reader);
  if (rest != nullptr) *rest = reader.TakeBuffered();
  return answer;
}

TEST_P(ProxyAnswerTest, ReadsTheHead) {
  const AnswerCase& c = GetParam();
  auto answer = Read(c.head);
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(answer->kind, c.kind);
  EXPECT_EQ(answer->keep_alive, c.keep_alive);
  EXPECT_EQ(answer->body_length, c.body_length);
}

using Kind = ws::ProxyAnswer::Kind;
// Per these cases, any 2xx opens the tunnel, 407 asks for authentication, and every other code,
// 1xx included, is a refusal. keep_alive defaults to true for HTTP/1.1 and false for 1.0, and a
// Connection or Proxy-Connection header in any case overrides it. A body length is reported only
// for exactly one non-negative Content-Length without chunked encoding.
INSTANTIATE_TEST_SUITE_P(
    Heads, ProxyAnswerTest,
    ::testing::Values(
        AnswerCase{"Ok11", "HTTP/1.1 200 Connection established\r\n\r\n", Kind::kOpen, true, std::nullopt},
        AnswerCase{"Ok10", "HTTP/1.0 200 Connection established\r\n\r\n", Kind::kOpen, false, std::nullopt},
        AnswerCase{"Other2xx", "HTTP/1.1 204 No Content\r\n\r\n", Kind::kOpen, true, std::nullopt},
        AnswerCase{"Auth", "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 12\r\n\r\n",
                   Kind::kAuthenticate, true, 12},
        AnswerCase{"AuthClose", "HTTP/1.1 407 X\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", Kind::kAuthenticate,
                   false, 0},
        AnswerCase{"AuthProxyConnectionClose", "HTTP/1.1 407 X\r\nProxy-Connection: Close\r\nContent-Length: 0\r\n\r\n",
                   Kind::kAuthenticate, false, 0},
        AnswerCase{"Auth10KeepAlive", "HTTP/1.0 407 X\r\nProxy-Connection: keep-alive\r\nContent-Length: 3\r\n\r\n",
                   Kind::kAuthenticate, true, 3},
        AnswerCase{"Chunked", "HTTP/1.1 407 X\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n",
                   Kind::kAuthenticate, true, std::nullopt},
        AnswerCase{"TwoLengths", "HTTP/1.1 407 X\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n",
                   Kind::kAuthenticate, true, std::nullopt},
        AnswerCase{"SignedLength", "HTTP/1.1 407 X\r\nContent-Length: -3\r\n\r\n", Kind::kAuthenticate, true,
                   std::nullopt},
        AnswerCase{"Refused", "HTTP/1.1 403 Forbidden\r\n\r\n", Kind::kRefused, true, std::nullopt},
        AnswerCase{"Informational", "HTTP/1.1 100 Continue\r\n\r\n", Kind::kRefused, true, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Proxy-Authenticate lines match in any case and are kept in order, Basic included. The text after
// the scheme is decoded as a base64 token, and a parameter list such as realm leaves the token
// empty.
TEST(ProxyAnswerOffersTest, KeepsEveryOfferWithItsToken) {
  auto answer = Read(
      "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Negotiate\r\n"
      "proxy-authenticate: NTLM TlRMTVNTUAACAAAA\r\nProxy-Authenticate: Basic realm=\"a b\"\r\n\r\n");
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  ASSERT_EQ(answer->challenges.size(), 3u);
  EXPECT_EQ(answer->challenges[0].scheme, "Negotiate");
  EXPECT_TRUE(answer->challenges[0].token.empty());
  EXPECT_EQ(answer->challenges[1].scheme, "NTLM");
  // The decoded token holds NUL bytes, so the expected string is built with an explicit length of
  // 12.
  EXPECT_EQ(std::string(answer->challenges[1].token.begin(), answer->challenges[1].token.end()),
            std::string("NTLMSSP\0\x02\0\0\0", 12));
  EXPECT_EQ(answer->challenges[2].scheme, "Basic");
  EXPECT_TRUE(answer->challenges[2].token.empty());
}

// Bytes after the blank line, here the start of a TLS record, must not be consumed with the head,
// so they can be handed on through the tunnel.
TEST(ProxyAnswerOffersTest, BytesBehindTheHeadStayInTheReader) {
  std::vector<std::uint8_t> rest;
  auto answer = Read("HTTP/1.1 200 OK\r\n\r\n\x16\x03\x03", &rest);
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(rest, (std::vector<std::uint8_t>{0x16, 0x03, 0x03}));
}

// Only whole 4-character groups decode, and padding may appear only at the end. Short input,
// non-zero leftover bits (YR==, YWJ=), characters outside the alphabet and embedded spaces all
// give nullopt, while empty input gives an empty vector.
TEST(ProxyAnswerOffersTest, Base64IsStrict) {
  EXPECT_EQ(ws::DecodeBase64(""), std::vector<std::uint8_t>{});
  EXPECT_EQ(ws::DecodeBase64("YQ=="), std::vector<std::uint8_t>{'a'});
  EXPECT_EQ(ws::DecodeBase64("YWI="), (std::vector<std::uint8_t>{'a', 'b'}));
  EXPECT_EQ(ws::DecodeBase64("YWJj"), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  for (const char* bad : {"YQ", "YQ=", "Y===", "YR==", "YWJ=", "YW=j", "Y*==", "YWJj YWJj", "===="}) {
    EXPECT_EQ(ws::DecodeBase64(bad), std::nullopt) << bad;
  }
}

}  // namespace
