#include <utility>

#include "crypto/crypto.h"
#include "ws/buffered_reader.h"
#include "ws/conn.h"
#include "ws/handshake.h"
#include "ws/proxy_tunnel.h"
#include "ws/http_response.h"
#include "text/quote.h"
#include "ws/transport.h"
#include "ws/url.h"

namespace ws {
namespace {

base::Result<std::uint16_t> DialPort(const Url& url) {
  const std::string port = url.Port();
  // With no explicit port, wss uses 443 and ws uses 80.
  if (port.empty()) return static_cast<std::uint16_t>(url.scheme == "wss" ? 443 : 80);
  std::uint32_t value = 0;
  for (const char c : port) {
    // Checking after each digit keeps the value below 655360, so it cannot wrap. For example,
    // "8080" builds 8, 80, 808, 8080, while "65536" reaches 65536 at its last digit and fails.
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return base::Error("dial tcp: address " + port + ": invalid port");
  }
  return static_cast<std::uint16_t>(value);
}

// Sends the upgrade request and checks the answer. Bytes that came behind
// the response head are returned: they are already frames.
base::Result<std::vector<std::uint8_t>> Upgrade(net::Stream& stream, const Url& url) {
  // The random key goes out with the request and is kept, because it determines the
  // Sec-WebSocket-Accept value the server must send back.
  const std::string key = MakeKey();
  const std::string request = UpgradeRequest(url, key);
  const net::ConstBuffer buffers[] = {crypto::AsBytes(request)};
  if (auto err = stream.Write(buffers)) return err;

  // The reader may read past the response head, and those bytes are already the first frames, so
  // they are handed to the Conn rather than lost.
  BufferedReader reader(stream);
  auto resp = ReadHttpResponse(reader);
  if (!resp.ok()) return resp.error();
  // A status other than 101, or an accept value that does not match this request's key, refuses
  // the upgrade.
  if (resp->status_code != 101 || resp->header.Get("Sec-WebSocket-Accept") != AcceptKey(key)) {
    return base::Error("ws: Handshake abgelehnt (" + resp->status + ")");
  }
  return reader.TakeBuffered();
}

}  // namespace

Transport Transport::Network() { return Transport{net::DialTcp, net::ClientTls, {}, {}}; }

Transport Transport::WithSystemProxy(net::ProxySource source) {
  Transport transport = Network();
  // The lambda holds its own copy of source, and each lookup is bounded by kProxyLookupBudget.
  transport.find_proxy = [source](const std::string& scheme, const std::string& host, std::uint16_t port) {
    return net::SystemProxyFor(source, scheme, host, port, kProxyLookupBudget);
  };
  transport.proxy_auth = net::SystemProxyAuth;
  return transport;
}

base::Result<std::unique_ptr<Conn>> Conn::Dial(std::string_view url, const net::TlsConfig* tls,
                                               std::chrono::milliseconds timeout) {
  return DialOver(Transport::Network(), url, tls, timeout);
}

base::Result<std::unique_ptr<Conn>> DialOver(const Transport& transport, std::string_view raw_url,
                                             const net::TlsConfig* tls, std::chrono::milliseconds timeout) {
  auto url = ParseUrl(raw_url);
  if (!url.ok()) return url.error();
  if (url->scheme != "ws" && url->scheme != "wss") {
    return base::Error("ws: unbekanntes Schema " + text::Quote(url->scheme));
  }
  auto port = DialPort(*url);
  if (!port.ok()) return port.error();

  std::optional<net::ProxyServer> proxy;
  // An empty find_proxy means a direct connection, and the hook may also return no proxy for this
  // host.
  if (transport.find_proxy) proxy = transport.find_proxy(url->scheme, url->Hostname(), *port);

  // One deadline bounds connecting (through the proxy's tunnel, if any), the
  // TLS handshake and the upgrade.
  const net::Clock::time_point deadline = net::Clock::now() + timeout;
  auto stream = proxy ? OpenTunnel(transport.dial_tcp, transport.proxy_auth, *proxy, url->Hostname(), *port, deadline)
                      : transport.dial_tcp(url->Hostname(), *port, timeout);
  if (!stream.ok()) return stream.error();
  if (url->scheme == "wss") {
    // The caller's config is copied, so filling in the server name never changes it; the name
    // defaults to the URL's host.
    net::TlsConfig config = tls ? *tls : net::TlsConfig{};
    if (config.server_name.empty()) config.server_name = url->Hostname();
    stream = transport.client_tls(std::move(*stream), config, deadline);
    if (!stream.ok()) return stream.error();
  }
  std::unique_ptr<net::Stream> c = std::move(*stream);

  // These deadlines cover only the upgrade exchange and are cleared afterwards, so the Conn starts
  // with none.
  c->SetReadDeadline(deadline);
  c->SetWriteDeadline(deadline);
  auto rest = Upgrade(*c, *url);
  if (!rest.ok()) {
    c->Close();
    return rest.error();
  }
  c->SetReadDeadline(std::nullopt);
  c->SetWriteDeadline(std::nullopt);
  // Passing true selects client rules, so outgoing frames are masked; the leftover bytes seed the
  // Conn's reader.
  return std::make_unique<Conn>(std::move(c), true, std::move(*rest));
}

}  // namespace ws
