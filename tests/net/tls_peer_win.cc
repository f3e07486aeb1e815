/*
 * Builds the TLS peer from the relay's key-value pairs instead of starting servers, and does so
 * only when the relay environment variable is set. The pairs give the echo and SNI ports, the host
 * name, the fingerprint and a certificate file whose contents become the PEM. The peer only hands
 * this info back.
 */
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "support/relay_info.h"
#include "tls_peer.h"

namespace nettest {
namespace {

class RelayPeer final : public TlsPeer {
 public:
  explicit RelayPeer(TlsPeerInfo info) : info_(std::move(info)) {}
  const TlsPeerInfo& Info() const override { return info_; }

 private:
  TlsPeerInfo info_;
};

}  // namespace

base::Result<std::unique_ptr<TlsPeer>> StartTlsPeer() {
  if (std::getenv("VELMORA_RELAY") == nullptr) return base::Error("VELMORA_RELAY not set: no TLS peer");
  auto pairs = testsupport::RelayInfo();
  TlsPeerInfo info;
  info.echo_port = static_cast<std::uint16_t>(testsupport::RelayPort(pairs, "tls_echo"));
  info.sni_port = static_cast<std::uint16_t>(testsupport::RelayPort(pairs, "tls_sni"));
  info.name = pairs["name"];
  info.sha256_hex = pairs["sha256"];
  if (std::string path = pairs["cert"]; !path.empty()) {
    // The relay is a Linux program: its absolute paths live on Wine's Z: drive.
    if (path[0] == '/') path = "Z:" + path;
    std::ifstream file(path, std::ios::binary);
    std::ostringstream pem;
    pem << file.rdbuf();
    info.cert_pem = pem.str();
  }
  // The SNI port and the PEM may be missing, since the tests that need them skip when they are
  // absent. A hex SHA-256 is exactly 64 characters long.
  if (info.echo_port == 0 || info.name.empty() || info.sha256_hex.size() != 64) {
    return base::Error("VELMORA_RELAY lacks tls_echo, name or sha256");
  }
  return std::unique_ptr<TlsPeer>(std::make_unique<RelayPeer>(std::move(info)));
}

}  // namespace nettest
