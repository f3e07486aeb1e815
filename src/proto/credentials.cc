/*
 * Turns a password into a hex key by hashing it behind a fixed prefix, proves a key with an HMAC
 * over nonce and id, and checks such proofs in time that depends only on length. Random values
 * come from crypto::RandomBytes, either as raw hex or as password characters drawn by rejection
 * sampling.
 */
#include "proto/credentials.h"

#include <array>
#include <cstdint>
#include <vector>

#include "crypto/crypto.h"

namespace proto {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes whole pairs up to the first invalid one; the rest is dropped.
std::vector<std::uint8_t> DecodeHexPrefix(std::string_view hex) {
  std::vector<std::uint8_t> out;
  out.reserve(hex.size() / 2);
  // The bound i + 1 < size drops a lone trailing digit, so "abc" decodes to the single byte 0xab.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = HexValue(hex[i]);
    const int lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) break;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

// kRandomByteLimit below relies on this count of 31.
static_assert(kPasswordAlphabet.size() == 31);
// The largest multiple of 31 that fits in a byte; bytes from here on would
// favour the first characters.
constexpr unsigned kRandomByteLimit = 8 * 31;

}  // namespace

std::string PasswordKey(std::string_view password) {
  std::string input(kPasswordKeyPrefix);
  input.append(password);
  return crypto::HexEncode(crypto::Sha256(crypto::AsBytes(input)));
}

std::string Proof(std::string_view key, std::string_view nonce, std::string_view id) {
  const std::vector<std::uint8_t> key_bytes = DecodeHexPrefix(key);
  std::string data(nonce);
  data.push_back('|');
  data.append(id);
  return crypto::HexEncode(crypto::HmacSha256(key_bytes, crypto::AsBytes(data)));
}

bool IsFullHexKey(std::string_view key) {
  if (key.size() != 64) return false;
  for (const char c : key) {
    if (HexValue(c) < 0) return false;
  }
  return true;
}

bool CheckProof(std::string_view key, std::string_view nonce, std::string_view id, std::string_view proof) {
  if (!IsFullHexKey(key)) return false;
  const std::string expected = Proof(key, nonce, id);
  if (proof.size() != expected.size()) return false;
  // Every byte's XOR is OR-ed in, past any mismatch, so the loop's time does not reveal where the
  // proof differs.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    diff |= static_cast<unsigned char>(expected[i] ^ proof[i]);
  }
  return diff == 0;
}

std::string RandomHex(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  crypto::RandomBytes(bytes);
  return crypto::HexEncode(bytes);
}

std::size_t AppendPasswordChars(std::span<const std::uint8_t> random, std::size_t n, std::string& out) {
  std::size_t used = 0;
  while (out.size() < n && used < random.size()) {
    const std::uint8_t b = random[used++];
    // Dropping bytes 248 to 255 leaves exactly 8 byte values per character; byte 200 gives 200 %
    // 31 = 14, the letter r.
    if (b >= kRandomByteLimit) continue;
    out.push_back(kPasswordAlphabet[b % kPasswordAlphabet.size()]);
  }
  return used;
}

std::string RandomString(std::size_t n) {
  std::string out;
  out.reserve(n);
  std::array<std::uint8_t, 32> pool{};
  // Each 32-byte pool gives about 31 characters on average, since 248 of 256 values are kept; n of
  // zero draws nothing.
  while (out.size() < n) {
    crypto::RandomBytes(pool);
    AppendPasswordChars(pool, n, out);
  }
  return out;
}

}  // namespace proto
