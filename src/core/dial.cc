#include <cctype>

#include "core/client.h"
#include "crypto/crypto.h"
#include "text/space.h"

namespace core {

std::string normFP(const std::string& fingerprint) {
  std::string out;
  for (char ch : fingerprint) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) out.push_back(c);
  }
  return out;
}

base::Result<DialTarget> dialTarget(const Config& cfg) {
  std::string server(text::TrimSpace(cfg.Server));
  if (server.empty()) return base::Error("Keine Serveradresse konfiguriert (korvel-client.json fehlt).");

  DialTarget target;
  if (server.find("://") == std::string::npos) server = "wss://" + server;
  while (!server.empty() && server.back() == '/') server.pop_back();
  target.url = server + "/ws/device";

  std::string fp = normFP(cfg.Fingerprint);
  if (fp.empty()) return target;  // standard verification
  if (fp.size() < 16) return base::Error("Der Server-Fingerabdruck ist zu kurz (mindestens 16 Zeichen).");
  target.pinned = true;
  target.fingerprint = std::move(fp);
  return target;
}

base::Error checkPin(const std::string& fingerprint, std::span<const std::uint8_t> leafDer) {
  if (leafDer.empty()) return base::Error("kein Serverzertifikat");
  std::string sum = crypto::HexEncode(crypto::Sha256(leafDer));
  // Any prefix of 16 to 64 digits pins; a longer pin never matches.
  if (!sum.starts_with(fingerprint)) {
    return base::Error("Server-Fingerabdruck stimmt nicht überein");
  }
  return {};
}

base::Result<std::unique_ptr<ws::Conn>> Client::dial() {
  auto target = dialTarget(cfg_);
  if (!target.ok()) return target.error();
  if (!target->pinned) return ws::Conn::Dial(target->url, nullptr, timing_.dialTimeout);
  net::TlsConfig tls;
  tls.verify_leaf = [fp = target->fingerprint](net::ConstBuffer der) { return checkPin(fp, der); };
  return ws::Conn::Dial(target->url, &tls, timing_.dialTimeout);
}

}  // namespace core
