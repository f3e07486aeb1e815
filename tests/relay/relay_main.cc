// velmora_relay: the test relay as a program of its own, for the Windows
// tests under Wine (which cannot serve TLS themselves). Listens on loopback
// with a fresh self-signed certificate for "localhost", serves the named
// scenarios over ws and wss and two raw TLS servers (echo, and one that
// tells the client its server name), writes
//   ws=<port>;wss=<port>;sha256=<hex>;name=localhost;tls_echo=<port>;tls_sni=<port>;cert=<pem file>
// to the file given by --info-file (the certificate beside it), and runs
// until SIGTERM or SIGINT.

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "relay/relay.h"
#include "relay/scenarios.h"
#include "support/test_cert.h"
#include "support/tls_echo_server.h"

namespace {

// Readers poll for a non-empty file: write aside and rename.
bool WriteFile(const std::string& path, const std::string& content) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << content;
    if (!out.flush()) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string info_file;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--info-file") == 0 && i + 1 < argc) {
      info_file = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--info-file <path>]\n", argv[0]);
      return 2;
    }
  }

  // Every thread inherits the blocked signals; main waits for them below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const testsupport::TestCertificate certificate = testsupport::MakeSelfSignedCertificate("localhost");
  auto plain = relay::Relay::Start(relay::ScenarioOptions());
  relay::Options tls_options = relay::ScenarioOptions();
  tls_options.tls = certificate;
  auto tls = relay::Relay::Start(tls_options);
  using testsupport::TlsEchoServer;
  auto echo = TlsEchoServer::Start(certificate, TlsEchoServer::Mode::kEcho);
  auto sni = TlsEchoServer::Start(certificate, TlsEchoServer::Mode::kTellServerName);
  for (const base::Error& err : {plain.ok() ? base::Error() : plain.error(), tls.ok() ? base::Error() : tls.error(),
                                 echo.ok() ? base::Error() : echo.error(), sni.ok() ? base::Error() : sni.error()}) {
    if (err) {
      std::fprintf(stderr, "velmora_relay: %s\n", err.message().c_str());
      return 1;
    }
  }

  std::string line = "ws=" + std::to_string((*plain)->Port()) + ";wss=" + std::to_string((*tls)->Port()) +
                     ";sha256=" + certificate.sha256_hex + ";name=localhost" +
                     ";tls_echo=" + std::to_string((*echo)->Port()) + ";tls_sni=" + std::to_string((*sni)->Port());
  if (!info_file.empty()) {
    // Wine opens an absolute Unix path through its Z: drive.
    const std::string cert_file = info_file + ".cert.pem";
    if (!WriteFile(cert_file, certificate.cert_pem)) {
      std::fprintf(stderr, "velmora_relay: cannot write %s\n", cert_file.c_str());
      return 1;
    }
    line += ";cert=" + cert_file;
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  if (!info_file.empty() && !WriteFile(info_file, line + "\n")) {
    std::fprintf(stderr, "velmora_relay: cannot write %s\n", info_file.c_str());
    return 1;
  }

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  return 0;  // the relays close their connections and join their threads
}
