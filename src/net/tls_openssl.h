#pragma once
// Internal (Linux): a TLS stream over any net::Stream, driven by OpenSSL
// through memory BIOs. The client (ClientTls) and the test servers share it.
//
// Threading: one reader and any number of concurrent writers. Every SSL_*
// call runs under `mu_` and never blocks; the transport is read and written
// outside it, so a reader waiting for bytes does not hold up the writers.
// Encrypted bytes leave in the order OpenSSL produced them: whoever moves
// them to the transport holds `wmu_` (taken before `mu_`).

#include <openssl/ssl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "net/stream.h"

namespace net {

struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct SslCtxDeleter {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using SslPtr = std::unique_ptr<SSL, SslDeleter>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxDeleter>;

// The newest OpenSSL error of this thread as text, or `fallback`.
std::string OpenSslErrorText(const char* fallback);

class OpenSslStream final : public Stream {
 public:
  // `ssl` is in client or server mode already; its BIOs are set here.
  // `callback_state` is what the SSL's callbacks point to; it is released
  // only after the SSL, so a callback never finds it gone.
  OpenSslStream(SslPtr ssl, std::unique_ptr<Stream> transport, std::shared_ptr<void> callback_state = nullptr);
  ~OpenSslStream() override;

  // Runs the handshake; must finish before any other call except Close.
  // The transport's deadlines are `deadline` meanwhile and cleared after.
  base::Error Handshake(Clock::time_point deadline);

  // For inspection after Handshake (peer certificate, server name), from
  // the thread that ran it, before the stream is shared.
  SSL* ssl() { return ssl_.get(); }

  base::Result<std::size_t> Read(std::span<std::uint8_t> out) override;
  base::Error Write(std::span<const ConstBuffer> buffers) override;
  void SetReadDeadline(Deadline deadline) override { transport_->SetReadDeadline(deadline); }
  void SetWriteDeadline(Deadline deadline) override { transport_->SetWriteDeadline(deadline); }
  base::Error Close() override;

 private:
  std::vector<std::uint8_t> takeOutputLocked();  // needs mu_
  base::Error flushOutput();                     // takes wmu_, then mu_
  base::Error feedInput();                       // one transport read into the read BIO
  base::Error sslError(int ret, const char* op);  // needs mu_

  const std::unique_ptr<Stream> transport_;
  std::mutex wmu_;  // serialises moving encrypted bytes to the transport
  std::mutex mu_;   // guards ssl_ and its BIOs
  const std::shared_ptr<void> callback_state_;  // declared before ssl_: outlives it
  SslPtr ssl_;
  BIO* rbio_ = nullptr;  // owned by ssl_
  BIO* wbio_ = nullptr;  // owned by ssl_
  std::mutex rmu_;       // one Read at a time; guards in_
  std::vector<std::uint8_t> in_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> established_{false};
};

}  // namespace net
