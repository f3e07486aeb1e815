#pragma once
// The credentials of a technician session: the key that stands for a
// temporary password, the HMAC proof over a nonce, and random device keys,
// nonces and passwords. No state; thread-safe. A failing random source ends
// the process (see crypto/crypto.h).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace proto {

// Prefixed to a password before hashing it into its key. Every side that
// derives a key from a password uses this same value, the relay server and
// the technician's side included; changing it locks out every technician.
inline constexpr std::string_view kPasswordKeyPrefix = "velmora-pw-key-1|";
static_assert(kPasswordKeyPrefix.size() == 17);

// SHA-256 of kPasswordKeyPrefix + password, as 64 lowercase hex characters.
std::string PasswordKey(std::string_view password);

// HMAC-SHA256 keyed with the bytes of the hex `key`, over nonce + "|" + id, as
// 64 lowercase hex characters. The key is decoded as far as it is valid hex
// (either case): decoding stops quietly at the first pair with a non-hex
// character or at a lone trailing digit.
std::string Proof(std::string_view key, std::string_view nonce, std::string_view id);

// Whether `key` is 64 hex digits (either case): a full 32-byte HMAC key.
bool IsFullHexKey(std::string_view key);

// Whether `proof` is Proof(key, nonce, id), compared byte for byte in time
// that depends only on the length. Only a full hex key (IsFullHexKey) ever
// matches: a key that Proof would cut short, down to nothing for "zz...",
// gives proofs that anyone who sees the nonce can make.
bool CheckProof(std::string_view key, std::string_view nonce, std::string_view id, std::string_view proof);

// n random bytes as 2n lowercase hex characters.
std::string RandomHex(std::size_t n);

// n random characters of kPasswordAlphabet, each equally likely.
inline constexpr std::string_view kPasswordAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";
std::string RandomString(std::size_t n);

// The mapping RandomString uses, apart from the random source: appends one
// character per byte of `random` below 248 (byte mod 31) until `out` holds n
// characters, skips bytes of 248 and above, and returns how many bytes it used.
std::size_t AppendPasswordChars(std::span<const std::uint8_t> random, std::size_t n, std::string& out);

}  // namespace proto
