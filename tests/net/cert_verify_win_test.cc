// Standard verification with the Windows chain engine, on a fixed self-signed
// certificate: untrusted without extra roots, trusted with itself as an extra
// root, and always bound to the host name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/cert_verify_win.h"
#include "net/handles_win.h"
#include "net/system_error_win.h"
#include "syslib/crypt32_win.h"

namespace nettest {
namespace {

// CN and DNS name "localhost", CA, server authentication, valid 2020 to 2120.
constexpr char kCertificatePem[] = R"(-----BEGIN CERTIFICATE-----
MIIBaTCCARCgAwIBAgIUXYjT249KTodkWnOWwSMqbM5Nu98wCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJbG9jYWxob3N0MCAXDTIwMDEwMTAwMDAwMFoYDzIxMjAwMTAx
MDAwMDAwWjAUMRIwEAYDVQQDDAlsb2NhbGhvc3QwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAARCQqTTkgAhWpy5JJNhh8wMNqQQgrfUTRuKYE38UkBtCLtb4HC5YWwk
BqXvDeSjiDOQa91qtleBkvlRrFDJMVFuoz4wPDAPBgNVHRMBAf8EBTADAQH/MBQG
A1UdEQQNMAuCCWxvY2FsaG9zdDATBgNVHSUEDDAKBggrBgEFBQcDATAKBggqhkjO
PQQDAgNHADBEAiA6i2+DudosdzEyL8OKjMBOM9w/eUcimQBZUFDbGe+dWwIgG//l
cXilvAPFYCLxvqZEPMbyf1ZQFJFxeGl5Wbdtgnc=
-----END CERTIFICATE-----
)";

// Converts the PEM to DER in two calls. The first, with a null buffer, only stores the needed size
// in `size`. The second fills `der` and sets `size` to the bytes written, which
// CertCreateCertificateContext then parses. Returns an empty handle when the crypt32 table is
// unavailable, so callers stop at their valid() assertion.
net::win::UniqueCertContext LoadCertificate() {
  const syslib::Crypt32Functions* crypt32 = syslib::Crypt32();
  if (crypt32 == nullptr) return {};
  DWORD size = 0;
  crypt32->CryptStringToBinaryA(kCertificatePem, 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr);
  std::vector<BYTE> der(size);
  crypt32->CryptStringToBinaryA(kCertificatePem, 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr);
  return net::win::UniqueCertContext(crypt32->CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size));
}

// One verification: the host name asked for, the PEM of extra roots to trust, and the expected
// outcome.
struct Case {
  const char* what;
  std::string server_name;
  std::string extra_root_pem;
  long expected;  // 0: accepted; else the certificate HRESULT whose text the error carries
};

TEST(CertVerifyWinTest, ChainAndHostName) {
  auto leaf = LoadCertificate();
  ASSERT_TRUE(leaf.valid());
  const Case cases[] = {
      {"self-signed, no extra roots", "localhost", "", CERT_E_UNTRUSTEDROOT},
      {"trusted through the extra root", "localhost", kCertificatePem, 0},
      {"other host name", "other.example", kCertificatePem, CERT_E_CN_NO_MATCH},
      {"IP address not in the certificate", "127.0.0.1", kCertificatePem, CERT_E_CN_NO_MATCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A failure is compared by text, not by code. The test looks up the system message for the
    // expected HRESULT and requires that text to appear inside the returned error's message.
    base::Error err = net::win::VerifyServerCertificate(leaf.get(), c.server_name, c.extra_root_pem);
    if (c.expected == 0) {
      EXPECT_FALSE(err) << err.message();
    } else {
      ASSERT_TRUE(err);
      const std::string text = net::win::SystemMessage(static_cast<unsigned long>(c.expected));
      EXPECT_NE(err.message().find(text), std::string::npos) << err.message() << " lacks: " << text;
    }
  }
}

// Each call must return an error (the Error tests true): a null certificate, an empty server name,
// extra-root text without any PEM block, and a PEM block cut short after its header.
TEST(CertVerifyWinTest, RefusesWithoutCertificateNameOrUsableRoots) {
  auto leaf = LoadCertificate();
  ASSERT_TRUE(leaf.valid());
  EXPECT_TRUE(net::win::VerifyServerCertificate(nullptr, "localhost", ""));
  EXPECT_TRUE(net::win::VerifyServerCertificate(leaf.get(), "", kCertificatePem));
  EXPECT_TRUE(net::win::VerifyServerCertificate(leaf.get(), "localhost", "no PEM here"));
  EXPECT_TRUE(net::win::VerifyServerCertificate(leaf.get(), "localhost", "-----BEGIN CERTIFICATE-----\nAAAA"));
}

// SystemMessage must give the system's own text for a known code, without a line break and without
// the fallback prefix. SystemError prepends its context and ": " to that text. A code with no
// system text yields the fallback prefix followed by the code in hex.
TEST(SystemErrorWinTest, CarriesTheSystemTextWithoutLineBreak) {
  const std::string text = net::win::SystemMessage(10061);  // WSAECONNREFUSED
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.rfind("Fehlercode", 0), 0u);  // not the fallback

  base::Error err = net::win::SystemError("dial tcp 127.0.0.1:1", 10061, base::ErrorKind::kOther);
  EXPECT_EQ(err.message(), "dial tcp 127.0.0.1:1: " + text);
  EXPECT_EQ(net::win::SystemMessage(0x7fff1234u).rfind("Fehlercode 0x7fff1234", 0), 0u);
}

}  // namespace
}  // namespace nettest
