/*
 * Checks the crypto helpers against fixed known answers: SHA-1 and SHA-256 digests, HMAC-SHA-256,
 * Base64 and lowercase hex. A WebSocket accept key is built from SHA-1 followed by Base64. Long
 * Base64 inputs are compared with a simple local encoder instead of stored answers. The random
 * source is checked only for filling its buffer and giving different output on two calls.
 */
#include "crypto/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace crypto {
namespace {

// Digests are compared as lowercase hex strings, so a failure prints readable values.
std::string Hex(Bytes b) { return HexEncode(b); }

struct DigestCase {
  std::string input;
  std::string sha1;
  std::string sha256;
};

TEST(CryptoTest, DigestKnownAnswers) {
  const DigestCase cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Hex(Sha1(AsBytes(c.input))), c.sha1);
    EXPECT_EQ(Hex(Sha256(AsBytes(c.input))), c.sha256);
  }
}

TEST(CryptoTest, Sha256OfMillionA) {
  // A million bytes runs the hash through many blocks, not just the padding of a single block.
  const std::string input(1000000, 'a');
  EXPECT_EQ(Hex(Sha256(AsBytes(input))), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(CryptoTest, WebSocketAcceptKey) {
  // The handshake example: SHA-1 of key + GUID, then Base64.
  const std::string text = "dGhlIHNhbXBsZSBub25jZQ==258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  EXPECT_EQ(Base64Encode(Sha1(AsBytes(text))), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

struct HmacCase {
  std::string name;
  std::string key;
  std::string data;
  std::string mac;
};

TEST(CryptoTest, HmacSha256KnownAnswers) {
  // The cases cover short keys, a key longer than the hash block (which HMAC hashes first), and an
  // empty key with empty data.
  const HmacCase cases[] = {
      {"rfc4231 case 1", std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"rfc4231 case 2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"rfc4231 case 6 (key longer than a block)", std::string(131, '\xaa'),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"empty key and data", "", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(HmacSha256(AsBytes(c.key), AsBytes(c.data))), c.mac);
  }
}

TEST(CryptoTest, Base64KnownAnswers) {
  // The cases cover each padding length: one leftover byte gives two characters plus "==", two
  // give three plus "=", and three give four with no padding. The three zero bytes are built with
  // an explicit length, so embedded NULs are actually encoded.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(Base64Encode(AsBytes(input)), expected);
  }
}

// Straightforward reference, to check long inputs (no line breaks, chunking).
std::string ReferenceBase64(Bytes data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // Packs three bytes into 24 bits, first byte highest; the loop below emits four 6-bit indices
    // from the top down.
    const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(v >> shift) & 63]);
  }
  // One leftover byte holds 8 bits, which fill two characters, and the group is padded with two
  // '='.
  if (data.size() - i == 1) {
    const unsigned v = data[i] << 16;
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (data.size() - i == 2) {
    // Two leftover bytes hold 16 bits, which fill three characters, and one '=' pads the group.
    const unsigned v = (data[i] << 16) | (data[i + 1] << 8);
    out += {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

TEST(CryptoTest, Base64LongInputsHaveNoLineBreaks) {
  // The sizes include exact multiples of three as well as remainders of one and two, from small
  // inputs up to more than three megabytes.
  for (std::size_t size : {57u, 58u, 100u, 3u * 1024 * 1024 - 1, 3u * 1024 * 1024 + 2}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> data(size);
    // A deterministic byte pattern that does not repeat with a short period, so misplaced chunks
    // would show.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    const std::string encoded = Base64Encode(data);
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
    // Four characters per started group of three bytes: for 58 bytes, (58 + 2) / 3 × 4 = 80.
    EXPECT_EQ(encoded.size(), (size + 2) / 3 * 4);
    // EXPECT_TRUE on the comparison keeps a failure from printing multi-megabyte strings.
    EXPECT_TRUE(encoded == ReferenceBase64(data));
  }
}

TEST(CryptoTest, HexEncodeIsLowercaseHighNibbleFirst) {
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff, 0x10};
  // Each byte becomes two lowercase digits, high nibble first, so 0xa5 gives "a5" and 0x0f gives
  // "0f".
  EXPECT_EQ(HexEncode(bytes), "000fa5ff10");
  EXPECT_EQ(HexEncode({}), "");
}

TEST(CryptoTest, RandomBytesFillsAndDiffers) {
  std::vector<std::uint8_t> a(64, 0), b(64, 0);
  RandomBytes(a);
  RandomBytes(b);
  // Two separate fills of 64 bytes must not come out equal.
  EXPECT_NE(a, b);
  // 64 zero bytes from a working source: practically impossible.
  EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](std::uint8_t v) { return v != 0; }));
  RandomBytes({});  // empty span is fine
}

}  // namespace
}  // namespace crypto
