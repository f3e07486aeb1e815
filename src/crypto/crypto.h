#pragma once
// Hashes, MACs, encodings and random bytes from the platform's crypto library
// (OpenSSL on Linux, BCrypt/CryptoAPI on Windows). All functions are
// thread-safe and keep no state. A failing random source ends the process:
// no caller could do anything sensible without it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace crypto {

using Bytes = std::span<const std::uint8_t>;

inline Bytes AsBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

using Sha1Digest = std::array<std::uint8_t, 20>;
using Sha256Digest = std::array<std::uint8_t, 32>;

Sha1Digest Sha1(Bytes data);
Sha256Digest Sha256(Bytes data);
Sha256Digest HmacSha256(Bytes key, Bytes data);

// Fills `out` from the operating system's cryptographic random source.
void RandomBytes(std::span<std::uint8_t> out);

// Standard alphabet with padding, no line breaks.
std::string Base64Encode(Bytes data);

// Lowercase, high nibble first.
std::string HexEncode(Bytes data);

}  // namespace crypto
