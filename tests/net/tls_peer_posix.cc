/*
 * Starts two in-process TLS servers that share one self-signed "localhost" certificate, one in
 * echo mode and one in tell-server-name mode, and wraps them in a peer that owns both. The servers
 * are destroyed with the peer. If the echo server fails to start, the SNI server is never started,
 * and StartTlsPeer returns that error.
 */
#include "tls_peer.h"

#include "support/tls_echo_server.h"

namespace nettest {
namespace {

class InProcessPeer final : public TlsPeer {
 public:
  InProcessPeer(std::unique_ptr<testsupport::TlsEchoServer> echo, std::unique_ptr<testsupport::TlsEchoServer> sni)
      : echo_(std::move(echo)), sni_(std::move(sni)) {
    // Both servers were started with this same certificate, so the echo server's fingerprint and
    // PEM hold for the SNI port too.
    const auto& cert = echo_->Certificate();
    info_.echo_port = echo_->Port();
    info_.sni_port = sni_->Port();
    info_.name = "localhost";
    info_.sha256_hex = cert.sha256_hex;
    info_.cert_pem = cert.cert_pem;
  }
  const TlsPeerInfo& Info() const override { return info_; }

 private:
  std::unique_ptr<testsupport::TlsEchoServer> echo_;
  std::unique_ptr<testsupport::TlsEchoServer> sni_;
  TlsPeerInfo info_;
};

}  // namespace

base::Result<std::unique_ptr<TlsPeer>> StartTlsPeer() {
  using testsupport::TlsEchoServer;
  const auto cert = testsupport::MakeSelfSignedCertificate("localhost");
  auto echo = TlsEchoServer::Start(cert, TlsEchoServer::Mode::kEcho);
  if (!echo.ok()) return echo.error();
  auto sni = TlsEchoServer::Start(cert, TlsEchoServer::Mode::kTellServerName);
  if (!sni.ok()) return sni.error();
  return std::unique_ptr<TlsPeer>(std::make_unique<InProcessPeer>(std::move(*echo), std::move(*sni)));
}

}  // namespace nettest
