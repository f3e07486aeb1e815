// TLS over a net::Stream with OpenSSL: the shared stream engine and the
// client handshake (standard verification or the caller's own leaf check).

#include "net/tls_openssl.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <map>
#include <mutex>
#include <optional>

#include "net/dial.h"

namespace net {
namespace {

constexpr std::size_t kReadChunk = 32 * 1024;
// A close_notify alert is tiny; don't let an unresponsive peer hold Close long.
constexpr auto kCloseNotifyTimeout = std::chrono::seconds(5);

base::Error ClosedError() { return base::Error::Closed("tls: use of closed connection"); }

bool IsIpLiteral(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

std::vector<std::uint8_t> CertificateDer(X509* cert) {
  if (cert == nullptr) return {};
  const int len = i2d_X509(cert, nullptr);
  if (len <= 0) return {};
  std::vector<std::uint8_t> der(static_cast<std::size_t>(len));
  unsigned char* p = der.data();
  i2d_X509(cert, &p);
  return der;
}

struct StoreDeleter {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using StorePtr = std::unique_ptr<X509_STORE, StoreDeleter>;

// The system's roots plus `extra_pem`. Loading the system bundle takes a
// while, so each distinct store is made once and shared (X509_STORE is
// reference-counted and safe to share between connections).
base::Result<X509_STORE*> TrustStore(const std::string& extra_pem) {
  static std::mutex mu;
  static std::map<std::string, StorePtr> stores;
  std::lock_guard lock(mu);
  if (auto it = stores.find(extra_pem); it != stores.end()) return it->second.get();

  StorePtr store(X509_STORE_new());
  if (!store) return base::Error("tls: " + OpenSslErrorText("cannot create certificate store"));
  if (X509_STORE_set_default_paths(store.get()) != 1) ERR_clear_error();
  if (!extra_pem.empty()) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(extra_pem.data(), static_cast<int>(extra_pem.size())),
                                                  &BIO_free);
    int added = 0;
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
      if (X509_STORE_add_cert(store.get(), cert) == 1) ++added;
      X509_free(cert);
    }
    ERR_clear_error();  // the loop ends on a "no start line" error
    if (added == 0) return base::Error("tls: no certificate in the extra root PEM");
  }
  return stores.emplace(extra_pem, std::move(store)).first->second.get();
}

// The caller's leaf check, run by OpenSSL in place of chain verification.
// Owned by the stream (with a copy of the check), so it lives as long as the
// SSL that may call it.
struct LeafCheck {
  std::function<base::Error(ConstBuffer)> verify;
  bool called = false;
  std::optional<base::Error> error;
};

int RunLeafCheck(X509_STORE_CTX* store_ctx, void* arg) {
  auto* check = static_cast<LeafCheck*>(arg);
  check->called = true;
  const std::vector<std::uint8_t> der = CertificateDer(X509_STORE_CTX_get0_cert(store_ctx));
  if (base::Error err = check->verify(der)) {
    check->error = std::move(err);
    X509_STORE_CTX_set_error(store_ctx, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  return 1;
}

}  // namespace

std::string OpenSslErrorText(const char* fallback) {
  const unsigned long code = ERR_peek_last_error();
  if (code == 0) return fallback;
  if (const char* reason = ERR_reason_error_string(code)) return reason;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

OpenSslStream::OpenSslStream(SslPtr ssl, std::unique_ptr<Stream> transport, std::shared_ptr<void> callback_state)
    : transport_(std::move(transport)), callback_state_(std::move(callback_state)), ssl_(std::move(ssl)) {
  rbio_ = BIO_new(BIO_s_mem());
  wbio_ = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl_.get(), rbio_, wbio_);
}

OpenSslStream::~OpenSslStream() { Close(); }

std::vector<std::uint8_t> OpenSslStream::takeOutputLocked() {
  std::vector<std::uint8_t> out;
  while (const std::size_t pending = BIO_ctrl_pending(wbio_)) {
    const std::size_t old = out.size();
    out.resize(old + pending);
    const int n = BIO_read(wbio_, out.data() + old, static_cast<int>(pending));
    out.resize(old + static_cast<std::size_t>(n > 0 ? n : 0));
    if (n <= 0) break;
  }
  return out;
}

base::Error OpenSslStream::flushOutput() {
  std::lock_guard wlock(wmu_);
  std::vector<std::uint8_t> out;
  {
    std::lock_guard lock(mu_);
    out = takeOutputLocked();
  }
  if (out.empty()) return {};
  const ConstBuffer buffer(out);
  return transport_->Write({&buffer, 1});
}

base::Error OpenSslStream::feedInput() {
  in_.resize(kReadChunk);
  auto n = transport_->Read(in_);
  if (!n.ok()) {
    if (closed_.load() && n.error().kind() != base::ErrorKind::kClosed) return ClosedError();
    return n.error();
  }
  std::lock_guard lock(mu_);
  BIO_write(rbio_, in_.data(), static_cast<int>(*n));
  return {};
}

base::Error OpenSslStream::sslError(int ret, const char* op) {
  switch (SSL_get_error(ssl_.get(), ret)) {
    case SSL_ERROR_ZERO_RETURN:
      return base::Error::EndOfStream();
    case SSL_ERROR_SSL: {
      const long verify = SSL_get_verify_result(ssl_.get());
      if (!established_.load() && verify != X509_V_OK) {
        return base::Error(std::string("tls: failed to verify certificate: ") +
                           X509_verify_cert_error_string(verify));
      }
      return base::Error(std::string("tls: ") + op + ": " + OpenSslErrorText("protocol error"));
    }
    default:
      return base::Error(std::string("tls: ") + op + ": " + OpenSslErrorText("unexpected end of stream"));
  }
}

base::Error OpenSslStream::Handshake(Clock::time_point deadline) {
  transport_->SetReadDeadline(deadline);
  transport_->SetWriteDeadline(deadline);
  base::Error result;
  std::lock_guard rlock(rmu_);
  for (;;) {
    if (closed_.load()) {
      result = ClosedError();
      break;
    }
    int ret;
    base::Error err;
    bool want_read = false;
    std::vector<std::uint8_t> out;
    {
      std::lock_guard lock(mu_);
      ERR_clear_error();
      ret = SSL_do_handshake(ssl_.get());
      if (ret != 1) {
        want_read = SSL_get_error(ssl_.get(), ret) == SSL_ERROR_WANT_READ;
        if (!want_read) err = sslError(ret, "handshake");
      }
      out = takeOutputLocked();  // also carries our alert on failure
    }
    if (!out.empty()) {
      const ConstBuffer buffer(out);
      base::Error write_err = transport_->Write({&buffer, 1});
      if (write_err && !err) err = std::move(write_err);
    }
    if (err) {
      result = std::move(err);
      break;
    }
    if (ret == 1) {
      established_.store(true);
      break;
    }
    if (base::Error read_err = feedInput()) {
      result = std::move(read_err);
      break;
    }
  }
  transport_->SetReadDeadline(std::nullopt);
  transport_->SetWriteDeadline(std::nullopt);
  return result;
}

base::Result<std::size_t> OpenSslStream::Read(std::span<std::uint8_t> out) {
  std::lock_guard rlock(rmu_);
  for (;;) {
    if (closed_.load()) return ClosedError();
    if (out.empty()) return std::size_t{0};
    std::size_t n = 0;
    int ret;
    base::Error err;
    bool has_output;
    {
      std::lock_guard lock(mu_);
      ERR_clear_error();
      ret = SSL_read_ex(ssl_.get(), out.data(), out.size(), &n);
      if (ret != 1 && SSL_get_error(ssl_.get(), ret) != SSL_ERROR_WANT_READ) err = sslError(ret, "read");
      // Reading can produce records of our own (key update replies).
      has_output = BIO_ctrl_pending(wbio_) > 0;
    }
    if (has_output) {
      base::Error flush_err = flushOutput();
      if (ret != 1 && !err) err = std::move(flush_err);
    }
    if (ret == 1) return n;
    if (err) return closed_.load() ? ClosedError() : err;
    if (base::Error read_err = feedInput()) return read_err;
  }
}

base::Error OpenSslStream::Write(std::span<const ConstBuffer> buffers) {
  if (closed_.load()) return ClosedError();
  // One SSL_write for all buffers, so a small header does not become a
  // record of its own.
  std::vector<std::uint8_t> joined;
  ConstBuffer data;
  if (buffers.size() == 1) {
    data = buffers[0];
  } else {
    for (const ConstBuffer& b : buffers) joined.insert(joined.end(), b.begin(), b.end());
    data = joined;
  }
  if (data.empty()) return {};

  std::lock_guard wlock(wmu_);
  std::vector<std::uint8_t> out;
  {
    std::lock_guard lock(mu_);
    ERR_clear_error();
    std::size_t written = 0;
    // Memory BIOs never push back, so this completes in one call.
    const int ret = SSL_write_ex(ssl_.get(), data.data(), data.size(), &written);
    if (ret != 1) return closed_.load() ? ClosedError() : sslError(ret, "write");
    out = takeOutputLocked();
  }
  if (out.empty()) return {};
  const ConstBuffer buffer(out);
  base::Error err = transport_->Write({&buffer, 1});
  if (err && closed_.load() && err.kind() != base::ErrorKind::kClosed) return ClosedError();
  return err;
}

base::Error OpenSslStream::Close() {
  if (closed_.exchange(true)) return {};
  // Say goodbye with close_notify unless a write is in progress: then Close
  // is breaking that write, and waiting for it would defeat the purpose.
  std::unique_lock wlock(wmu_, std::try_to_lock);
  if (wlock.owns_lock() && established_.load()) {
    std::vector<std::uint8_t> out;
    {
      std::lock_guard lock(mu_);
      ERR_clear_error();
      (void)SSL_shutdown(ssl_.get());
      out = takeOutputLocked();
    }
    if (!out.empty()) {
      transport_->SetWriteDeadline(Clock::now() + kCloseNotifyTimeout);
      const ConstBuffer buffer(out);
      (void)transport_->Write({&buffer, 1});
    }
  }
  return transport_->Close();
}

base::Result<std::unique_ptr<Stream>> ClientTls(std::unique_ptr<Stream> transport, const TlsConfig& config,
                                                Clock::time_point deadline) {
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return base::Error("tls: " + OpenSslErrorText("cannot create context"));
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  // A server's request to renegotiate (TLS 1.2) is declined: the relay has no
  // use for one, and a second handshake would meet certificates after the
  // pin was checked.
  SSL_CTX_set_options(ctx.get(), SSL_OP_NO_RENEGOTIATION);

  auto check = std::make_shared<LeafCheck>();
  const bool own_check = static_cast<bool>(config.verify_leaf);
  const bool ip_name = IsIpLiteral(config.server_name);
  // VERIFY_PEER in both modes: it makes a failed check abort the handshake.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  if (own_check) {
    check->verify = config.verify_leaf;
    SSL_CTX_set_cert_verify_callback(ctx.get(), &RunLeafCheck, check.get());
  } else {
    if (config.server_name.empty()) return base::Error("tls: no server name to verify the certificate against");
    auto store = TrustStore(config.extra_root_pem);
    if (!store.ok()) return store.error();
    SSL_CTX_set1_cert_store(ctx.get(), *store);
  }

  SslPtr ssl(SSL_new(ctx.get()));
  if (!ssl) return base::Error("tls: " + OpenSslErrorText("cannot create connection"));
  SSL_set_connect_state(ssl.get());
  // Server name indication carries host names only, never IP literals.
  if (!config.server_name.empty() && !ip_name) SSL_set_tlsext_host_name(ssl.get(), config.server_name.c_str());
  if (!own_check) {
    const int ok = ip_name ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), config.server_name.c_str())
                           : SSL_set1_host(ssl.get(), config.server_name.c_str());
    if (ok != 1) return base::Error("tls: invalid server name \"" + config.server_name + "\"");
  }

  auto stream = std::make_unique<OpenSslStream>(std::move(ssl), std::move(transport), check);
  if (base::Error err = stream->Handshake(deadline)) {
    if (check->error) return *check->error;
    return err;
  }
  if (own_check && !check->called) {
    // The server sent no certificate: the check decides on an empty leaf.
    if (base::Error err = config.verify_leaf(ConstBuffer{})) return err;
  }
  return std::unique_ptr<Stream>(std::move(stream));
}

}  // namespace net
