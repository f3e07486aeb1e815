/*
 * Checks ws::ReadHttpResponse against byte strings written into an in-memory stream pair whose
 * writing end is then closed, so end of input comes right after the given bytes. The success cases
 * cover status parsing, case-insensitive and folded headers, and bytes behind the head staying in
 * the reader. The parameterised cases pin the exact error message for each malformed, truncated or
 * oversized head.
 */
#include "ws/http_response.h"

#include <gtest/gtest.h>

#include <string>

#include "support/memory_stream.h"
#include "ws/frames.h"

namespace {

// Parses `head` as the peer's whole output (the peer closes after it).
struct Parsed {
  base::Result<ws::HttpResponse> response;
  std::vector<std::uint8_t> rest;
};

Parsed Parse(const std::string& bytes) {
  // mine is read by the parser; peer is written and closed first, so ReadHttpResponse sees the
  // whole input followed by end of stream.
  auto [mine, peer] = testsupport::MakeStreamPair();
  EXPECT_FALSE(wstest::WriteAll(*peer, wstest::ToBytes(bytes)));
  peer->Close();
  ws::BufferedReader reader(*mine);
  auto response = ws::ReadHttpResponse(reader);
  // TakeBuffered returns what the reader fetched but the parser did not consume, i.e. the bytes
  // after the head.
  return {std::move(response), reader.TakeBuffered()};
}

TEST(HttpResponseTest, ReadsStatusAndHeadersAndLeavesTheRest) {
  const Parsed p = Parse(
      "HTTP/1.1 101 Switching Protocols\r\n"
      "upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "sec-websocket-accept:   abc=  \r\n"
      "Sec-WebSocket-Accept: second\r\n"
      "X-Folded: eins\r\n"
      "\t zwei\r\n"
      "\r\n"
      "\x81\x02hi");
  ASSERT_TRUE(p.response.ok()) << p.response.error().message();
  const ws::HttpResponse& r = p.response.value();
  EXPECT_EQ(r.proto, "HTTP/1.1");
  EXPECT_EQ(r.status_code, 101);
  EXPECT_EQ(r.status, "101 Switching Protocols");
  // With two Sec-WebSocket-Accept lines, Get returns the first value with the surrounding spaces
  // trimmed.
  EXPECT_EQ(r.header.Get("Sec-WebSocket-Accept"), "abc=");  // first value, any case
  // A continuation line starting with tab or space is joined to the previous value with a single
  // space.
  EXPECT_EQ(r.header.Get("x-folded"), "eins zwei");
  EXPECT_TRUE(r.header.Has("UPGRADE"));
  EXPECT_FALSE(r.header.Has("Content-Length"));
  // The frame bytes after the blank line are left for the caller.
  EXPECT_EQ(p.rest, wstest::ToBytes("\x81\x02hi"));
}

TEST(HttpResponseTest, AcceptsBareLineFeedsAndKeepsOddReasonPhrases) {
  // Extra spaces between the fields are tolerated but kept inside the status text, and a bare LF
  // ends a line just as CRLF does.
  const Parsed p = Parse("HTTP/1.0  403   Verboten, leider\nX: y\n\n");
  ASSERT_TRUE(p.response.ok()) << p.response.error().message();
  EXPECT_EQ(p.response->status_code, 403);
  EXPECT_EQ(p.response->status, "403   Verboten, leider");
  EXPECT_EQ(p.response->header.Get("X"), "y");
}

struct BadCase {
  const char* name;
  std::string bytes;
  std::string error;
};

class HttpResponseErrorTest : public ::testing::TestWithParam<BadCase> {};

// Each BadCase supplies the input and the exact error message expected for it.
TEST_P(HttpResponseErrorTest, FailsWithClearError) {
  const Parsed p = Parse(GetParam().bytes);
  ASSERT_FALSE(p.response.ok());
  EXPECT_EQ(p.response.error().message(), GetParam().error);
}

// The last lambda makes each case's name the test name, so names must be unique and usable as
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpResponseErrorTest,
    ::testing::Values(
        BadCase{"Empty", "", "unexpected EOF"},
        BadCase{"EndsInStatusLine", "HTTP/1.1 101", "unexpected EOF"},
        BadCase{"EndsInHeaders", "HTTP/1.1 101 OK\r\nA: b\r\n", "unexpected EOF"},
        BadCase{"NoSpace", "HTTP/1.1\r\n\r\n", "malformed HTTP response \"HTTP/1.1\""},
        BadCase{"ShortCode", "HTTP/1.1 99 x\r\n\r\n", "malformed HTTP status code \"99\""},
        BadCase{"LetterCode", "HTTP/1.1 1x1 x\r\n\r\n", "malformed HTTP status code \"1x1\""},
        BadCase{"NegativeCode", "HTTP/1.1 -01 x\r\n\r\n", "malformed HTTP status code \"-01\""},
        BadCase{"BadVersion", "HTTX/1.1 101 x\r\n\r\n", "malformed HTTP version \"HTTX/1.1\""},
        BadCase{"NoColon", "HTTP/1.1 101 x\r\nkaputt\r\n\r\n", "malformed MIME header: missing colon: \"kaputt\""},
        BadCase{"SpaceInName", "HTTP/1.1 101 x\r\nBad Name: v\r\n\r\n", "malformed MIME header line: Bad Name: v"},
        BadCase{"ControlInValue", "HTTP/1.1 101 x\r\nA: b\x01\r\n\r\n", "malformed MIME header line: A: b\x01"},
        BadCase{"LeadingSpace", "HTTP/1.1 101 x\r\n A: b\r\n\r\n", "malformed MIME header initial line:  A: b"},
        BadCase{"LongLine", "HTTP/1.1 101 x\r\nA: " + std::string(70000, 'v') + "\r\n\r\n",
                "net/http: server response headers exceeded 65536 bytes; aborted"},
        BadCase{"ManyLines", "HTTP/1.1 101 x\r\n" + [] {
                  std::string s;
                  // 8000 lines of roughly 8 to 11 bytes each exceed the 65536-byte limit although
                  // no single line is long, so the limit applies to the head as a whole.
                  for (int i = 0; i < 8000; ++i) s += "X-" + std::to_string(i) + ": v\r\n";
                  return s;
                }() + "\r\n",
                "net/http: server response headers exceeded 65536 bytes; aborted"},
        BadCase{"EndlessFolding", "HTTP/1.1 101 x\r\nA: b\r\n" + [] {
                  std::string s;
                  // 20000 folded lines of 7 bytes each add up to 140000 bytes with no blank line,
                  // so the size limit must fire before the input runs out.
                  for (int i = 0; i < 20000; ++i) s += " more\r\n";
                  return s;
                }(),
                "net/http: server response headers exceeded 65536 bytes; aborted"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
