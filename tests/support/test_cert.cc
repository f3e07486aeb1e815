/*
 * Generates a throwaway EC P-256 key and a self-signed X.509 v3 certificate with OpenSSL and
 * returns it as PEM text plus the SHA-256 of its DER form. Any failing OpenSSL step aborts the
 * process through Require instead of returning an error. The host name picks the subjectAltName
 * type, extensions are added from OpenSSL config strings, and the certificate is re-signed until
 * its ECDSA signature has full-length halves. Finally the certificate and key are serialized
 * through memory BIOs.
 */
#include "support/test_cert.h"

#include <arpa/inet.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace testsupport {
namespace {

// A test cannot go on without its certificate.
void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "MakeSelfSignedCertificate: %s failed\n", what);
    std::abort();
  }
}

bool IsIpLiteral(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

void AddExtension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both issuer and subject, which lets the "hash" subject key identifier be
  // computed from its own public key; with no config database, values cannot refer to config
  // sections.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  Require(ext != nullptr, "X509V3_EXT_conf_nid");
  // X509_add_ext stores its own copy, so the local extension is freed right after.
  Require(X509_add_ext(cert, ext, -1) == 1, "X509_add_ext");
  X509_EXTENSION_free(ext);
}

// True when both halves of the certificate's ECDSA signature take 32 bytes.
bool HasFullLengthSignature(const X509* cert) {
  const ASN1_BIT_STRING* signature = nullptr;
  X509_get0_signature(&signature, nullptr, cert);
  if (signature == nullptr) return false;
  // The signature bit string holds the DER ECDSA signature; d2i advances p past what it parses.
  const unsigned char* p = signature->data;
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &p, signature->length),
                                                            &ECDSA_SIG_free);
  if (sig == nullptr) return false;
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(sig.get(), &r, &s);
  // BN_num_bytes drops leading zero bytes, so a half whose top byte is zero counts 31 or fewer;
  // each half has roughly a 1 in 256 chance of this.
  return BN_num_bytes(r) == 32 && BN_num_bytes(s) == 32;
}

template <typename Write>
std::string Pem(Write write) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  Require(write(bio.get()) == 1, "PEM_write");
  char* data = nullptr;
  // Memory BIO data is not NUL-terminated, so the length comes from BIO_get_mem_data; the string
  // copies it before the BIO is freed.
  const long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
}

}  // namespace

TestCertificate MakeSelfSignedCertificate(const std::string& host_name) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  Require(key != nullptr, "EVP_EC_gen");
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
  Require(cert != nullptr, "X509_new");

  Require(X509_set_version(cert.get(), X509_VERSION_3) == 1, "X509_set_version");
  std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), &BN_free);
  // 63 random bits keep the serial non-negative and within eight bytes.
  Require(BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "BN_rand");
  Require(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) != nullptr, "serial");
  // notBefore is set an hour back to allow for clock skew; notAfter is 24 hours from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  Require(X509_set_pubkey(cert.get(), key.get()) == 1, "X509_set_pubkey");

  X509_NAME* name = X509_get_subject_name(cert.get());
  Require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(host_name.c_str()), -1, -1, 0) == 1,
          "subject");
  // Issuer equal to subject is what makes the certificate self-signed.
  Require(X509_set_issuer_name(cert.get(), name) == 1, "issuer");

  AddExtension(cert.get(), NID_subject_alt_name, (IsIpLiteral(host_name) ? "IP:" : "DNS:") + host_name);
  // Its own root, so tests can trust it as a CA and still use it as the leaf.
  AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  // keyCertSign goes with CA:TRUE so the certificate may act as its own issuer.
  AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  AddExtension(cert.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(cert.get(), NID_subject_key_identifier, "hash");
  // Wine's crypt32 has now and then rejected a valid certificate of ours as
  // badly signed (0x80096004); an ECDSA signature whose r or s is shorter
  // than 32 bytes is the likely shape. ECDSA signs with a fresh nonce each
  // time, so sign again until both are full length.
  for (int attempt = 0;; ++attempt) {
    Require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "X509_sign");
    // At most 65 signings; after the last one the certificate is kept even if its signature is
    // still short.
    if (HasFullLengthSignature(cert.get()) || attempt == 64) break;
  }

  TestCertificate out;
  out.cert_pem = Pem([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); });
  out.key_pem = Pem([&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });

  // The first call only measures; the second writes into der and advances p.
  const int len = i2d_X509(cert.get(), nullptr);
  Require(len > 0, "i2d_X509");
  std::vector<unsigned char> der(static_cast<std::size_t>(len));
  unsigned char* p = der.data();
  i2d_X509(cert.get(), &p);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der.data(), der.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  // Two lowercase digits per byte, high nibble first: 0x3f becomes "3f".
  for (unsigned char b : digest) {
    out.sha256_hex += kHex[b >> 4];
    out.sha256_hex += kHex[b & 15];
  }
  return out;
}

}  // namespace testsupport
