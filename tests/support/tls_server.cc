/*
 * Builds a server-side OpenSSL TLS stream over a given transport. ServerOpenSsl creates a fresh
 * context for each call, loads the PEM certificate and key, and completes the handshake before
 * returning. ServerTls uses default options, hides the OpenSSL type and can report the client's
 * SNI.
 */
#include "support/tls_server.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "net/tls_openssl.h"

namespace testsupport {

base::Result<std::unique_ptr<net::OpenSslStream>> ServerOpenSsl(std::unique_ptr<net::Stream> transport,
                                                                const TestCertificate& certificate,
                                                                net::Clock::time_point deadline,
                                                                const ServerTlsOptions& options) {
  net::SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx) return base::Error("tls server: " + net::OpenSslErrorText("cannot create context"));
  // TLS 1.0 and 1.1 are refused.
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  // Capped at TLS 1.2 with tickets and the session cache off, so a client cannot resume a session
  // and each connection does a full handshake.
  if (options.tls12_full_handshakes) {
    SSL_CTX_set_max_proto_version(ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_options(ctx.get(), SSL_OP_NO_TICKET | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
    SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
  }

  // The PEM text is parsed again on every call; nothing is cached between connections.
  std::unique_ptr<BIO, decltype(&BIO_free)> cert_bio(
      BIO_new_mem_buf(certificate.cert_pem.data(), static_cast<int>(certificate.cert_pem.size())), &BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr),
                                                    &X509_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> key_bio(
      BIO_new_mem_buf(certificate.key_pem.data(), static_cast<int>(certificate.key_pem.size())), &BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  // A certificate or key that does not parse, or that the context rejects, gives one "bad
  // certificate" error. The context keeps its own references, so the local copies are freed at
  // return.
  if (!cert || !key || SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1) {
    return base::Error("tls server: bad certificate: " + net::OpenSslErrorText("unreadable"));
  }

  net::SslPtr ssl(SSL_new(ctx.get()));
  if (!ssl) return base::Error("tls server: " + net::OpenSslErrorText("cannot create connection"));
  // Server role: the handshake waits for the client's hello.
  SSL_set_accept_state(ssl.get());
  // The stream takes both the SSL object and the transport; if the handshake fails, both go when
  // the stream is destroyed.
  auto stream = std::make_unique<net::OpenSslStream>(std::move(ssl), std::move(transport));
  if (base::Error err = stream->Handshake(deadline)) return err;
  return stream;
}

base::Result<std::unique_ptr<net::Stream>> ServerTls(std::unique_ptr<net::Stream> transport,
                                                     const TestCertificate& certificate,
                                                     net::Clock::time_point deadline, std::string* server_name) {
  auto stream = ServerOpenSsl(std::move(transport), certificate, deadline);
  if (!stream.ok()) return stream.error();
  if (server_name != nullptr) {
    // Read after the handshake; with no SNI from the client the name is null, which becomes an
    // empty string.
    const char* name = SSL_get_servername((*stream)->ssl(), TLSEXT_NAMETYPE_host_name);
    *server_name = name != nullptr ? name : "";
  }
  return std::unique_ptr<net::Stream>(std::move(*stream));
}

}  // namespace testsupport
