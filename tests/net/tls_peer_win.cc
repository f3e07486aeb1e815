#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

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

std::map<std::string, std::string> ParsePairs(const std::string& text) {
  std::map<std::string, std::string> pairs;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ';')) {
    const auto eq = item.find('=');
    if (eq != std::string::npos) pairs[item.substr(0, eq)] = item.substr(eq + 1);
  }
  return pairs;
}

std::uint16_t Port(const std::string& text) {
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return value > 0 && value < 65536 ? static_cast<std::uint16_t>(value) : 0;
}

}  // namespace

base::Result<std::unique_ptr<TlsPeer>> StartTlsPeer() {
  const char* relay = std::getenv("VELMORA_RELAY");
  if (relay == nullptr) return base::Error("VELMORA_RELAY not set: no TLS peer");
  auto pairs = ParsePairs(relay);
  TlsPeerInfo info;
  info.echo_port = Port(pairs["tls_echo"]);
  info.sni_port = Port(pairs["tls_sni"]);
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
  if (info.echo_port == 0 || info.name.empty() || info.sha256_hex.size() != 64) {
    return base::Error("VELMORA_RELAY lacks tls_echo, name or sha256");
  }
  return std::unique_ptr<TlsPeer>(std::make_unique<RelayPeer>(std::move(info)));
}

}  // namespace nettest
