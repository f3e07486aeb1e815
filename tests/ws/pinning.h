#pragma once
// A TLS check that accepts exactly the certificate with the given SHA-256
// fingerprint (lowercase hex), as the client pins its server.

#include <string>

#include "crypto/crypto.h"
#include "net/dial.h"

namespace wstest {

inline net::TlsConfig PinnedTo(const std::string& sha256_hex, const std::string& server_name = "") {
  net::TlsConfig config;
  config.server_name = server_name;
  config.verify_leaf = [sha256_hex](net::ConstBuffer leaf) -> base::Error {
    if (crypto::HexEncode(crypto::Sha256(leaf)) == sha256_hex) return {};
    return base::Error("Zertifikat passt nicht zum Fingerabdruck");
  };
  return config;
}

}  // namespace wstest
