/*
 * Checks a TLS server certificate with CryptoAPI functions bound at run time. It builds a chain
 * from the leaf with the default chain engine, or with a private engine when extra PEM roots are
 * given. That engine trusts only the current user's ROOT store plus those certificates. The chain
 * then goes through the SSL policy check against the server name. RootSet owns every handle the
 * private engine depends on, so it has to live until the policy check is done. Each failure
 * becomes a base::Error that carries the Windows error code where there is one.
 */
#include "net/cert_verify_win.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "net/handles_win.h"
#include "net/system_error_win.h"
#include "base/wide_text_win.h"
#include "syslib/crypt32_win.h"

namespace net::win {
namespace {

// Adds every PEM certificate block of `pem` to `store`.
base::Error AddPemCertificates(const syslib::Crypt32Functions& crypt32, HCERTSTORE store, const std::string& pem) {
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  int added = 0;
  // Each search for the next BEGIN marker starts at the end of the previous block, so text between
  // blocks is ignored.
  for (std::size_t pos = pem.find(kBegin); pos != std::string::npos; pos = pem.find(kBegin, pos)) {
    std::size_t stop = pem.find(kEnd, pos);
    // A BEGIN marker with no END after it fails the whole call, even when earlier blocks were
    // already added.
    if (stop == std::string::npos) return base::Error("tls: extra roots: unterminated PEM block");
    stop += kEnd.size();
    // The decoded span runs from header to footer, because CRYPT_STRING_BASE64HEADER expects the
    // markers around the base64.
    const DWORD length = static_cast<DWORD>(stop - pos);
    DWORD size = 0;
    // The first call passes a null buffer and only reports the DER size. The second call decodes
    // into a buffer of that size.
    if (!crypt32.CryptStringToBinaryA(pem.data() + pos, length, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                                      nullptr)) {
      return SystemError("tls: extra roots", GetLastError());
    }
    std::vector<BYTE> der(size);
    if (!crypt32.CryptStringToBinaryA(pem.data() + pos, length, CRYPT_STRING_BASE64HEADER, der.data(), &size,
                                      nullptr, nullptr) ||
        !crypt32.CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                  CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      return SystemError("tls: extra roots", GetLastError());
    }
    ++added;
    pos = stop;
  }
  // PEM text without any BEGIN marker is an error, not an empty set of roots.
  if (added == 0) return base::Error("tls: extra roots: no certificate in PEM text");
  return {};
}

// Trusted roots for one verification: the system's, plus the extra ones.
struct RootSet {
  // Collection of the system and extra stores; it becomes the engine's only root store.
  UniqueCertStore collection;
  UniqueCertStore system;
  // In-memory store that holds the certificates decoded from the PEM text.
  UniqueCertStore extra;
  // Members are destroyed in reverse order, so the engine is freed before the stores it refers to.
  UniqueChainEngine engine;
};

base::Error MakeEngineWithExtraRoots(const syslib::Crypt32Functions& crypt32, const std::string& pem,
                                     RootSet& roots) {
  roots.collection.Reset(crypt32.CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  roots.system.Reset(crypt32.CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                           CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG, L"ROOT"));
  roots.extra.Reset(crypt32.CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  // A missing system ROOT store is tolerated. Only the collection and the memory store are
  // required.
  if (!roots.collection.valid() || !roots.extra.valid()) return SystemError("tls: CertOpenStore", GetLastError());
  if (auto err = AddPemCertificates(crypt32, roots.extra.get(), pem)) return err;
  if (roots.system.valid()) crypt32.CertAddStoreToCollection(roots.collection.get(), roots.system.get(), 0, 0);
  crypt32.CertAddStoreToCollection(roots.collection.get(), roots.extra.get(), 0, 0);

  CERT_CHAIN_ENGINE_CONFIG config{};
  // The Windows 7 layout (up to hExclusiveTrustedPeople): later members are
  // not needed, and Wine accepts no larger size.
  config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);
  // hExclusiveRoot makes the engine trust the collection's roots alone, not the machine's default
  // root stores.
  config.hExclusiveRoot = roots.collection.get();
  HCERTCHAINENGINE engine = nullptr;
  if (!crypt32.CertCreateCertificateChainEngine(&config, &engine)) {
    return SystemError("tls: CertCreateCertificateChainEngine", GetLastError());
  }
  roots.engine.Reset(engine);
  return {};
}

}  // namespace

// The checks run in this order: leaf present, name present, CryptoAPI bound, optional private
// engine, chain built, SSL policy. The first failure is returned.
base::Error VerifyServerCertificate(PCCERT_CONTEXT leaf, const std::string& server_name,
                                    const std::string& extra_root_pem) {
  if (leaf == nullptr) return base::Error("tls: server sent no certificate");
  if (server_name.empty()) return base::Error("tls: no server name to verify the certificate against");
  base::BindFailure unbound;
  const syslib::Crypt32Functions* crypt32 = syslib::Crypt32(&unbound);
  if (crypt32 == nullptr) return BindError("tls: certificate check", unbound);

  RootSet roots;
  // Without extra roots, roots.engine stays null, and CertGetCertificateChain then uses the
  // default engine.
  if (!extra_root_pem.empty()) {
    if (auto err = MakeEngineWithExtraRoots(*crypt32, extra_root_pem, roots)) return err;
  }

  // With the OR match type, a chain that is valid for server authentication or for either
  // server-gated-crypto usage is accepted.
  LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH), const_cast<LPSTR>(szOID_SERVER_GATED_CRYPTO),
                    const_cast<LPSTR>(szOID_SGC_NETSCAPE)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  para.RequestedUsage.Usage.cUsageIdentifier = static_cast<DWORD>(std::size(usages));
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;

  PCCERT_CHAIN_CONTEXT chain_context = nullptr;
  // The leaf's own store goes in as the additional store, so the intermediates the server sent can
  // complete the chain.
  if (!crypt32->CertGetCertificateChain(roots.engine.get(), leaf, nullptr, leaf->hCertStore, &para, 0, nullptr,
                                       &chain_context)) {
    return SystemError("tls: certificate chain", GetLastError());
  }
  UniqueCertChain chain(chain_context);

  std::wstring host = base::WideFromUtf8(server_name);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  // Setting the server name makes the SSL policy require that the certificate names this host.
  ssl.pwszServerName = host.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  // A false return means the check itself could not run. A chain that fails the policy is reported
  // in status.dwError instead.
  if (!crypt32->CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status)) {
    return SystemError("tls: certificate policy", GetLastError());
  }
  if (status.dwError != 0) return SystemError("tls: certificate rejected", status.dwError);
  return {};
}

}  // namespace net::win
