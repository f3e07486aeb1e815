#include "ws/proxy_tunnel.h"

#include <algorithm>
#include <vector>

#include "crypto/crypto.h"
#include "net/prefixed_stream.h"
#include "ws/buffered_reader.h"
#include "ws/http_response.h"
#include "ws/proxy_answer.h"

namespace ws {
namespace {

bool EqualFold(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string Authority(const std::string& host, std::uint16_t port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The errors keep their kind (a timeout stays a timeout) and gain the proxy's name.
base::Error Named(const std::string& prefix, const base::Error& err) {
  return base::Error(prefix + err.message(), err.kind());
}

// The offer to answer: the scheme already in use, else Negotiate before NTLM.
const ProxyChallenge* PickChallenge(const ProxyAnswer& answer, const std::string& scheme) {
  for (const char* wanted : {"Negotiate", "NTLM"}) {
    if (!scheme.empty() && !EqualFold(scheme, wanted)) continue;
    for (const ProxyChallenge& c : answer.challenges) {
      if (EqualFold(c.scheme, wanted)) return &c;
    }
  }
  return nullptr;
}

// Reads and drops a 407's body so the connection can carry the next request.
base::Error SkipBody(BufferedReader& reader, std::uint64_t length) {
  while (length > 0) {
    if (reader.Buffered() == 0) {
      if (auto err = reader.Fill(1)) return err;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, reader.Buffered()));
    reader.Consume(n);
    length -= n;
  }
  return {};
}

}  // namespace

base::Result<std::unique_ptr<net::Stream>> OpenTunnel(const TcpDialFunc& dial, const ProxyAuthFunc& auth,
                                                      const net::ProxyServer& proxy, const std::string& host,
                                                      std::uint16_t port, net::Clock::time_point deadline) {
  const std::string prefix = "proxy " + proxy.Address() + ": ";
  const std::string target = Authority(host, port);

  std::unique_ptr<net::Stream> conn;
  std::unique_ptr<BufferedReader> reader;
  std::unique_ptr<net::ProxyAuth> exchange;
  std::string scheme;         // of the exchange in progress
  std::string authorization;  // the header value of the next request
  bool reused = false;        // the connection already carried a request
  for (int request = 1;; ++request) {
    if (!conn) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - net::Clock::now());
      if (left <= std::chrono::milliseconds::zero()) return base::Error::Timeout(prefix + "i/o timeout");
      auto dialed = dial(proxy.host, proxy.port, left);
      if (!dialed.ok()) return Named(prefix, dialed.error());
      conn = std::move(*dialed);
      conn->SetReadDeadline(deadline);
      conn->SetWriteDeadline(deadline);
      reader = std::make_unique<BufferedReader>(*conn);
      reused = false;
    }

    std::string head = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (!authorization.empty()) head += "Proxy-Authorization: " + authorization + "\r\n";
    head += "\r\n";
    const net::ConstBuffer buffers[] = {crypto::AsBytes(head)};
    base::Error sent = conn->Write(buffers);
    auto answer = sent ? base::Result<ProxyAnswer>(sent) : ReadProxyAnswer(*reader);
    if (!answer.ok()) {
      // A proxy may close a kept connection after all: ask again on a new one.
      const base::ErrorKind kind = answer.error().kind();
      if (reused && request < kMaxProxyRequests && kind != base::ErrorKind::kTimeout) {
        reader.reset();
        conn->Close();
        conn.reset();
        reused = false;
        continue;
      }
      return Named(prefix, answer.error());
    }
    if (answer->kind == ProxyAnswer::Kind::kOpen) {
      std::vector<std::uint8_t> early = reader->TakeBuffered();
      reader.reset();
      return net::WithPrefix(std::move(conn), std::move(early));
    }
    if (answer->kind == ProxyAnswer::Kind::kRefused) {
      return base::Error(prefix + "Tunnel abgelehnt (" + answer->status + ")");
    }

    // 407: go on with the exchange, or start one.
    const base::Error refused(prefix + "Anmeldung am Proxy abgelehnt (" + answer->status + ")");
    if (request >= kMaxProxyRequests) return refused;
    const ProxyChallenge* challenge = PickChallenge(*answer, scheme);
    if (exchange && (challenge == nullptr || challenge->token.empty())) return refused;  // our token was refused
    if (challenge == nullptr) {
      return base::Error(prefix + "Anmeldung verlangt, aber weder Negotiate noch NTLM angeboten (" + answer->status +
                         ")");
    }
    if (!exchange) {
      if (!auth) return base::Error(prefix + "Anmeldung mit " + challenge->scheme + " hier nicht möglich");
      auto started = auth(challenge->scheme, proxy.host);
      if (!started.ok()) return Named(prefix, started.error());
      exchange = std::move(*started);
      scheme = challenge->scheme;
    }
    auto token = exchange->Step(challenge->token);
    if (!token.ok()) return Named(prefix, token.error());
    if (token->empty()) return refused;
    authorization = scheme + " " + crypto::Base64Encode(*token);

    // The next request goes on this connection when its body can be skipped;
    // otherwise (or when the proxy closes it) on a new one.
    const bool reuse = answer->keep_alive && answer->body_length && *answer->body_length <= kMaxHeadBytes;
    if (reuse) {
      if (auto err = SkipBody(*reader, *answer->body_length)) return Named(prefix, err);
      reused = true;
    } else {
      reader.reset();
      conn->Close();
      conn.reset();
    }
  }
}

}  // namespace ws
