#pragma once
// A self-signed certificate made at test time (Linux/OpenSSL only).

#include <string>

namespace testsupport {

struct TestCertificate {
  std::string cert_pem;
  std::string key_pem;
  std::string sha256_hex;  // SHA-256 of the certificate's DER, lowercase hex
};

// A fresh EC P-256 certificate for `host_name` (subject CN and a DNS
// subjectAltName; "127.0.0.1" becomes an IP subjectAltName), valid for a day.
TestCertificate MakeSelfSignedCertificate(const std::string& host_name = "localhost");

}  // namespace testsupport
