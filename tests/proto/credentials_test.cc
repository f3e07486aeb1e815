#include "proto/credentials.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "crypto/crypto.h"

namespace proto {
namespace {

constexpr std::string_view kKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
constexpr std::string_view kNonce = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kId = "dev-42";

TEST(PasswordKeyTest, KnownValues) {
  // These pin the prefix: the server derives the same keys.
  EXPECT_EQ(PasswordKey(""), "9de686b647c0b4d7eba075e8516f4690cd72966518a1cc4a7fa44e230ae2a83e");
  EXPECT_EQ(PasswordKey(""), crypto::HexEncode(crypto::Sha256(crypto::AsBytes(kPasswordKeyPrefix))));
  EXPECT_EQ(PasswordKey("abcd2345"), "7e0d9400d6cf5b8176c32bb34622e94532d4db3fa238734b0124a44f56043404");
}

TEST(ProofTest, KnownValue) {
  EXPECT_EQ(Proof(kKey, kNonce, kId), "4a4626afd76df0f73f84c5dfd4d4aa90bfdb1b2629f65b6d8f4fbb3f3f3e176b");
  // Empty key: HMAC with an empty key over "n|i".
  EXPECT_EQ(Proof("", "n", "i"), "4c81e8b90c483ff408bf9b1a574aae845a5caa2b1157fe96ca73415b858c56d8");
}

TEST(ProofTest, KeyIsDecodedAsFarAsItIsValidHex) {
  const std::string key(kKey);
  struct Case {
    const char* name;
    std::string key;
    std::string same_as;
  };
  const Case cases[] = {
      {"upper case digits", "00112233445566778899AABBCCDDEEFF00112233445566778899aAbBcCdDeEfF", key},
      {"63 characters use the first 62", key.substr(0, 63), key.substr(0, 62)},
      {"non-hex at the 10th character uses the first 8", key.substr(0, 9) + "x" + key.substr(10), key.substr(0, 8)},
      {"non-hex at the 9th character uses the first 8", key.substr(0, 8) + "g" + key.substr(9), key.substr(0, 8)},
      {"wholly invalid is the empty key", "zz00112233", ""},
      {"a single digit is the empty key", "a", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Proof(c.key, kNonce, kId), Proof(c.same_as, kNonce, kId));
  }
  // And the truncation really changes the key.
  EXPECT_NE(Proof(key.substr(0, 62), kNonce, kId), Proof(key, kNonce, kId));
  // The 63-character key means 31 key bytes.
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < 31; ++i) bytes.push_back(static_cast<std::uint8_t>(std::stoi(key.substr(2 * i, 2), nullptr, 16)));
  const std::string data = std::string(kNonce) + "|" + std::string(kId);
  EXPECT_EQ(Proof(key.substr(0, 63), kNonce, kId), crypto::HexEncode(crypto::HmacSha256(bytes, crypto::AsBytes(data))));
}

TEST(CheckProofTest, AcceptsOnlyTheExactProof) {
  const std::string right = Proof(kKey, kNonce, kId);
  std::string upper = right;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string one_off = right;
  one_off[40] = one_off[40] == '0' ? '1' : '0';

  EXPECT_TRUE(CheckProof(kKey, kNonce, kId, right));
  EXPECT_FALSE(CheckProof(kKey, kNonce, kId, upper));
  EXPECT_FALSE(CheckProof(kKey, kNonce, kId, one_off));
  EXPECT_FALSE(CheckProof(kKey, kNonce, kId, right.substr(0, 63)));
  EXPECT_FALSE(CheckProof(kKey, kNonce, kId, right + "0"));
  EXPECT_FALSE(CheckProof(kKey, kNonce, kId, ""));
  EXPECT_FALSE(CheckProof(kKey, "other nonce", kId, right));
  EXPECT_FALSE(CheckProof(kKey, kNonce, "other id", right));
}

TEST(CheckProofTest, EmptyKeyNeverMatches) {
  EXPECT_FALSE(CheckProof("", kNonce, kId, Proof("", kNonce, kId)));
  // Nor does a key that decodes to nothing.
  EXPECT_FALSE(CheckProof("zz", kNonce, kId, Proof("", kNonce, kId)));
}

// Proof decodes a key only as far as it is hex, so a key of the right length
// but with non-hex characters would be a short (even empty) HMAC key that
// anyone who sees a nonce can use. Only 64 hex digits (32 bytes) match.
TEST(CheckProofTest, MatchesOnlyKeysOf64HexDigits) {
  std::string upper(kKey);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::string key;
    bool matches;
  };
  const Case cases[] = {
      {"64 lowercase hex digits", std::string(kKey), true},
      {"64 uppercase hex digits", upper, true},
      {"64 non-hex characters", std::string(64, 'z'), false},
      {"one hex pair then 62 non-hex characters", "ab" + std::string(62, 'z'), false},
      {"non-hex in the last place", std::string(kKey.substr(0, 63)) + "g", false},
      {"63 hex digits", std::string(kKey.substr(0, 63)), false},
      {"65 hex digits", std::string(kKey) + "0", false},
      {"32 hex digits", std::string(kKey.substr(0, 32)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckProof(c.key, kNonce, kId, Proof(c.key, kNonce, kId)), c.matches);
  }
}

TEST(RandomHexTest, LengthAndAlphabet) {
  EXPECT_EQ(RandomHex(0), "");
  const std::string a = RandomHex(32);
  ASSERT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, RandomHex(32));
}

TEST(RandomStringTest, LengthAndAlphabet) {
  EXPECT_EQ(RandomString(0), "");
  EXPECT_EQ(RandomString(8).size(), 8u);
  const std::string many = RandomString(20000);
  ASSERT_EQ(many.size(), 20000u);
  EXPECT_EQ(many.find_first_of("ilo01"), std::string::npos);
  EXPECT_EQ(many.find_first_not_of(kPasswordAlphabet), std::string::npos);
  // Every character shows up (about 645 times each).
  EXPECT_EQ(std::set<char>(many.begin(), many.end()).size(), 31u);
}

TEST(RandomStringTest, BytesMapModulo31AndHighBytesAreSkipped) {
  const std::uint8_t bytes[] = {0, 30, 31, 247, 248, 255, 1, 62, 5};
  std::string out;
  EXPECT_EQ(AppendPasswordChars(bytes, 6, out), 8u);  // two bytes skipped, the last one unused
  EXPECT_EQ(out, "a9a9ba");
  // Continues where a previous call stopped, up to n characters.
  EXPECT_EQ(AppendPasswordChars(bytes, 7, out), 1u);
  EXPECT_EQ(out, "a9a9baa");
  // Not enough usable bytes: uses all, appends what it can.
  const std::uint8_t high[] = {250, 251, 2};
  std::string short_out;
  EXPECT_EQ(AppendPasswordChars(high, 4, short_out), 3u);
  EXPECT_EQ(short_out, "c");
}

}  // namespace
}  // namespace proto
