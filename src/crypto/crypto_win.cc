// Windows backend: BCrypt for hashes, HMAC and random bytes, CryptoAPI for
// Base64, both bound from System32 at first use. These functions have no
// error path: a failure of the system's crypto (or its absence) ends the
// process with a message rather than hand out a wrong digest or weak bytes.

#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstdlib>

#include "crypto/crypto.h"
#include "syslib/bcrypt_win.h"
#include "syslib/crypt32_win.h"

namespace crypto {
namespace {

constexpr ULONG kMaxChunk = 0x40000000;  // keeps every length well inside ULONG/DWORD

[[noreturn]] void Fatal(const char* what, long status) {
  std::fprintf(stderr, "crypto: %s failed (0x%08lx)\n", what, static_cast<unsigned long>(status));
  std::abort();
}

[[noreturn]] void FatalUnbound(const base::BindFailure& why) {
  std::fprintf(stderr, "crypto: %s %s not available from System32 (0x%08lx)\n", why.library,
               why.function != nullptr ? why.function : "", why.code);
  std::abort();
}

const syslib::BcryptFunctions& Bcrypt() {
  base::BindFailure why;
  const syslib::BcryptFunctions* bcrypt = syslib::Bcrypt(&why);
  if (bcrypt == nullptr) FatalUnbound(why);
  return *bcrypt;
}

const syslib::Crypt32Functions& Crypt32() {
  base::BindFailure why;
  const syslib::Crypt32Functions* crypt32 = syslib::Crypt32(&why);
  if (crypt32 == nullptr) FatalUnbound(why);
  return *crypt32;
}

// An algorithm provider opened once per process and closed at exit.
class AlgorithmProvider {
 public:
  AlgorithmProvider(const wchar_t* algorithm, ULONG flags) {
    const NTSTATUS status = Bcrypt().BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, flags);
    if (!BCRYPT_SUCCESS(status)) Fatal("BCryptOpenAlgorithmProvider", status);
  }
  ~AlgorithmProvider() { Bcrypt().BCryptCloseAlgorithmProvider(handle_, 0); }
  AlgorithmProvider(const AlgorithmProvider&) = delete;
  AlgorithmProvider& operator=(const AlgorithmProvider&) = delete;

  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class HashObject {
 public:
  HashObject(BCRYPT_ALG_HANDLE alg, Bytes key) {
    // Let BCrypt manage the hash object's memory (Windows 7 and later).
    const NTSTATUS status = Bcrypt().BCryptCreateHash(alg, &handle_, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                                      static_cast<ULONG>(key.size()), 0);
    if (!BCRYPT_SUCCESS(status)) Fatal("BCryptCreateHash", status);
  }
  ~HashObject() { Bcrypt().BCryptDestroyHash(handle_); }
  HashObject(const HashObject&) = delete;
  HashObject& operator=(const HashObject&) = delete;

  void Update(Bytes data) {
    while (!data.empty()) {
      const ULONG n = data.size() < kMaxChunk ? static_cast<ULONG>(data.size()) : kMaxChunk;
      const NTSTATUS status = Bcrypt().BCryptHashData(handle_, const_cast<PUCHAR>(data.data()), n, 0);
      if (!BCRYPT_SUCCESS(status)) Fatal("BCryptHashData", status);
      data = data.subspan(n);
    }
  }

  template <std::size_t N>
  std::array<std::uint8_t, N> Finish() {
    std::array<std::uint8_t, N> out{};
    const NTSTATUS status = Bcrypt().BCryptFinishHash(handle_, out.data(), static_cast<ULONG>(N), 0);
    if (!BCRYPT_SUCCESS(status)) Fatal("BCryptFinishHash", status);
    return out;
  }

 private:
  BCRYPT_HASH_HANDLE handle_ = nullptr;
};

const AlgorithmProvider& Sha1Provider() {
  static const AlgorithmProvider provider(BCRYPT_SHA1_ALGORITHM, 0);
  return provider;
}

const AlgorithmProvider& Sha256Provider() {
  static const AlgorithmProvider provider(BCRYPT_SHA256_ALGORITHM, 0);
  return provider;
}

const AlgorithmProvider& HmacSha256Provider() {
  static const AlgorithmProvider provider(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  return provider;
}

}  // namespace

Sha1Digest Sha1(Bytes data) {
  HashObject hash(Sha1Provider().get(), {});
  hash.Update(data);
  return hash.Finish<20>();
}

Sha256Digest Sha256(Bytes data) {
  HashObject hash(Sha256Provider().get(), {});
  hash.Update(data);
  return hash.Finish<32>();
}

Sha256Digest HmacSha256(Bytes key, Bytes data) {
  if (key.size() > kMaxChunk) Fatal("HMAC key size", 0);
  HashObject hash(HmacSha256Provider().get(), key);
  hash.Update(data);
  return hash.Finish<32>();
}

void RandomBytes(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const ULONG n = out.size() < kMaxChunk ? static_cast<ULONG>(out.size()) : kMaxChunk;
    const NTSTATUS status = Bcrypt().BCryptGenRandom(nullptr, out.data(), n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) Fatal("BCryptGenRandom", status);
    out = out.subspan(n);
  }
}

std::string Base64Encode(Bytes data) {
  constexpr DWORD kFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  constexpr std::size_t kBlock = 3 * 1024 * 1024;  // a multiple of 3, so chunks join without padding
  const syslib::Crypt32Functions& crypt32 = Crypt32();
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  while (!data.empty()) {
    const DWORD n = static_cast<DWORD>(data.size() < kBlock ? data.size() : kBlock);
    DWORD size = 0;
    if (!crypt32.CryptBinaryToStringA(data.data(), n, kFlags, nullptr, &size)) {
      Fatal("CryptBinaryToStringA", static_cast<long>(GetLastError()));
    }
    const std::size_t pos = out.size();
    out.resize(pos + size);  // size counts the terminating NUL
    if (!crypt32.CryptBinaryToStringA(data.data(), n, kFlags, out.data() + pos, &size)) {
      Fatal("CryptBinaryToStringA", static_cast<long>(GetLastError()));
    }
    out.resize(pos + size);  // now size is the length without the NUL
    data = data.subspan(n);
  }
  return out;
}

}  // namespace crypto
