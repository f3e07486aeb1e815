#pragma once
// Which SChannel credential structure the TLS client offers. SCH_CREDENTIALS
// (Windows 10 1809 and later) can enable TLS 1.3; older systems refuse it in
// AcquireCredentialsHandle and get SCHANNEL_CRED with TLS 1.2 instead. Kept
// apart from the SChannel code so the order is tested natively.

#include <optional>

namespace net {

enum class TlsCredentialKind {
  kSchCredentials,  // SCH_CREDENTIALS: TLS 1.3 and 1.2
  kSchannelCred,    // SCHANNEL_CRED: TLS 1.2
};

struct TlsVersionRange {
  int min_minor;  // TLS 1.x: 2 for TLS 1.2
  int max_minor;
  bool operator==(const TlsVersionRange&) const = default;
};

// The structure tried first.
constexpr TlsCredentialKind FirstTlsCredential() { return TlsCredentialKind::kSchCredentials; }

// What to try after AcquireCredentialsHandle refused `refused`; none when
// nothing older is left (the refusal is then the error).
constexpr std::optional<TlsCredentialKind> TlsCredentialAfterRefusal(TlsCredentialKind refused) {
  if (refused == TlsCredentialKind::kSchCredentials) return TlsCredentialKind::kSchannelCred;
  return std::nullopt;
}

// The protocol versions each structure enables; never below TLS 1.2.
constexpr TlsVersionRange TlsVersionsOf(TlsCredentialKind kind) {
  return kind == TlsCredentialKind::kSchCredentials ? TlsVersionRange{2, 3} : TlsVersionRange{2, 2};
}

}  // namespace net
