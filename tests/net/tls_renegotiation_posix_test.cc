// A server that asks for a renegotiation after the handshake (TLS 1.2, no
// resumption, so a second handshake would bring the certificate again). The
// client's own leaf check was set up by a function that has long returned:
// the client must refuse the renegotiation and never run the check again.
// Run under AddressSanitizer with fake stacks, a check state left on a dead
// frame shows up as stack-use-after-return.

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <atomic>
#include <future>

#include "crypto/crypto.h"
#include "net/dial.h"
#include "stream_io.h"
#include "support/memory_stream.h"
#include "support/test_cert.h"
#include "support/tls_server.h"

#if defined(__SANITIZE_ADDRESS__)
// Fake stacks make a frame that has returned poisoned instead of reused.
extern "C" const char* __asan_default_options() { return "detect_stack_use_after_return=1"; }
#endif

namespace nettest {
namespace {

using namespace std::chrono_literals;

constexpr auto kSafety = 10s;

TEST(TlsRenegotiationTest, ServerRequestAfterHandshakeIsRefusedAndTheLeafCheckRunsOnce) {
  const testsupport::TestCertificate cert = testsupport::MakeSelfSignedCertificate("localhost");
  auto [client_end, server_end] = testsupport::MakeStreamPair();

  // Server: handshake, ask for a renegotiation along with "hello", then
  // answer whatever comes next with "bye".
  auto server = std::async(std::launch::async, [&cert, transport = std::move(server_end)]() mutable {
    testsupport::ServerTlsOptions options;
    options.tls12_full_handshakes = true;
    auto tls = testsupport::ServerOpenSsl(std::move(transport), cert, net::Clock::now() + kSafety, options);
    if (!tls.ok()) return;
    net::OpenSslStream& stream = **tls;
    if (SSL_renegotiate(stream.ssl()) != 1) return;
    if (WriteString(stream, "hello")) return;  // the HelloRequest goes out first
    stream.SetReadDeadline(net::Clock::now() + kSafety);
    std::uint8_t byte;
    if (stream.Read({&byte, 1}).ok()) (void)WriteString(stream, "bye");
    stream.Close();
  });

  std::atomic<int> checks{0};
  net::TlsConfig config;
  config.server_name = "localhost";
  config.verify_leaf = [&checks, sha = cert.sha256_hex](net::ConstBuffer der) {
    ++checks;
    if (crypto::HexEncode(crypto::Sha256(der)) != sha) return base::Error("pin mismatch");
    return base::Error();
  };
  auto tls = net::ClientTls(std::move(client_end), config, net::Clock::now() + kSafety);
  ASSERT_TRUE(tls.ok()) << tls.error().message();
  net::Stream& stream = **tls;
  EXPECT_EQ(checks.load(), 1);

  stream.SetReadDeadline(net::Clock::now() + kSafety);
  auto hello = ReadExactly(stream, 5);
  ASSERT_TRUE(hello.ok()) << hello.error().message();
  EXPECT_EQ(*hello, "hello");

  // The server may give up on the refused renegotiation (its alert ends the
  // stream) or carry on; either way the client stays sound and does not hang.
  (void)WriteString(stream, "x");
  auto rest = ReadExactly(stream, 3);
  if (rest.ok()) {
    EXPECT_EQ(*rest, "bye");
  } else {
    EXPECT_NE(rest.error().kind(), base::ErrorKind::kTimeout) << rest.error().message();
  }
  EXPECT_EQ(checks.load(), 1) << "the leaf check ran again for a second handshake";
  stream.Close();
  server.get();
}

}  // namespace
}  // namespace nettest
