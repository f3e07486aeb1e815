// OpenSSL 3 backend (Linux).

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "crypto/crypto.h"

namespace crypto {
namespace {

// These calls only fail on allocation failure or a broken library; there is no
// sensible way to go on with a wrong digest.
[[noreturn]] void Fatal(const char* what) {
  std::fprintf(stderr, "crypto: %s failed\n", what);
  std::abort();
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

template <std::size_t N>
std::array<std::uint8_t, N> Digest(const EVP_MD* md, Bytes data) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::array<std::uint8_t, N> out{};
  unsigned int len = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1 || len != N) {
    Fatal("digest");
  }
  return out;
}

}  // namespace

Sha1Digest Sha1(Bytes data) { return Digest<20>(EVP_sha1(), data); }

Sha256Digest Sha256(Bytes data) { return Digest<32>(EVP_sha256(), data); }

Sha256Digest HmacSha256(Bytes key, Bytes data) {
  Sha256Digest out{};
  unsigned int len = 0;
  if (key.size() > static_cast<std::size_t>(INT_MAX)) Fatal("HMAC key size");
  // OpenSSL wants a non-null key pointer even for an empty key.
  static const std::uint8_t kEmpty = 0;
  const std::uint8_t* key_ptr = key.empty() ? &kEmpty : key.data();
  if (HMAC(EVP_sha256(), key_ptr, static_cast<int>(key.size()), data.data(), data.size(), out.data(), &len) ==
          nullptr ||
      len != out.size()) {
    Fatal("HMAC-SHA256");
  }
  return out;
}

void RandomBytes(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const std::size_t chunk = out.size() < static_cast<std::size_t>(INT_MAX) ? out.size() : INT_MAX;
    if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1) Fatal("RAND_bytes");
    out = out.subspan(chunk);
  }
}

std::string Base64Encode(Bytes data) {
  std::string out;
  // EVP_EncodeBlock takes an int length; work in blocks that are a multiple of 3.
  constexpr std::size_t kBlock = 3 * 1024 * 1024;
  out.reserve((data.size() + 2) / 3 * 4);
  while (!data.empty()) {
    const std::size_t n = data.size() < kBlock ? data.size() : kBlock;
    const std::size_t pos = out.size();
    out.resize(pos + (n + 2) / 3 * 4 + 1);  // + the NUL EVP_EncodeBlock writes
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + pos), data.data(), static_cast<int>(n));
    if (written < 0) Fatal("EVP_EncodeBlock");
    out.resize(pos + static_cast<std::size_t>(written));
    data = data.subspan(n);
  }
  return out;
}

}  // namespace crypto
