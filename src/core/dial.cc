/*
 * Turns the configuration into a relay connection: dialTarget builds the wss URL and an optional
 * pin, and Client::dial opens the WebSocket through a transport that follows the system proxy
 * setting. With a pin, checkPin replaces standard verification by matching the leaf certificate's
 * SHA-256 hex against the pin as a prefix. Proxy choices are logged only when they change,
 * process-wide.
 */
#include <cctype>
#include <mutex>
#include <optional>

#include "core/client.h"
#include "core/log_hook.h"
#include "crypto/crypto.h"
#include "records/process_mode.h"
#include "text/space.h"
#include "ws/transport.h"

namespace core {
namespace {

// Names the way to the relay in the log when it changes (a direct way from
// the start is not worth a line).
void logProxyChoice(const std::optional<net::ProxyServer>& proxy) {
  static std::mutex mu;
  static std::optional<std::string> last;
  const std::string way = proxy ? proxy->Address() : std::string();
  {
    std::lock_guard lock(mu);
    // An empty last means nothing was logged yet, so a direct first choice is stored silently,
    // while a proxy first or any later change is logged.
    const bool first = !last;
    if (last == way) return;
    last = way;
    if (first && way.empty()) return;
  }
  if (way.empty()) {
    Logf("Verbindung zum Server direkt, ohne Proxy");
  } else {
    Logf("Verbindung zum Server über den Proxy %s", way);
  }
}

// The service and its agent take the machine's proxy setting, the window
// the user's.
ws::Transport relayTransport() {
  const ProcessMode& mode = processMode();
  ws::Transport transport =
      ws::Transport::WithSystemProxy(mode.agent || mode.service ? net::ProxySource::kMachine : net::ProxySource::kUser);
  // Wraps the transport's own lookup so each proxy decision passes through logProxyChoice.
  transport.find_proxy = [find = std::move(transport.find_proxy)](const std::string& scheme, const std::string& host,
                                                                  std::uint16_t port) {
    std::optional<net::ProxyServer> proxy = find(scheme, host, port);
    logProxyChoice(proxy);
    return proxy;
  };
  return transport;
}

}  // namespace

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
  // A bare host gets the wss scheme; trailing slashes are stripped so "host/" and "host" both end
  // in host/ws/device.
  if (server.find("://") == std::string::npos) server = "wss://" + server;
  while (!server.empty() && server.back() == '/') server.pop_back();
  target.url = server + "/ws/device";

  std::string fp = normFP(cfg.Fingerprint);
  if (fp.empty()) return target;  // standard verification
  // normFP has already dropped separators such as colons, so only hex digits count toward the
  // minimum of 16.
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
  // Without a pin no TLS config is passed and the transport's standard verification applies.
  if (!target->pinned) return ws::DialOver(relayTransport(), target->url, nullptr, timing_.dialTimeout);
  net::TlsConfig tls;
  tls.verify_leaf = [fp = target->fingerprint](net::ConstBuffer der) { return checkPin(fp, der); };
  return ws::DialOver(relayTransport(), target->url, &tls, timing_.dialTimeout);
}

}  // namespace core
