/*
 * Binds the CryptoAPI entry points into a static table built by a lambda and hands callers a
 * pointer to it through Crypt32(). The struct gives each slot the exact type of its SDK
 * declaration; the lambda fills the slots by export name, then records the binder's overall
 * result.
 */
#pragma once
// crypt32.dll (CryptoAPI: certificates, chains, Base64), bound from System32
// at first use; see base/system_library_win.h for why it is not imported.

#include <windows.h>
#include <wincrypt.h>

#include "base/system_library_win.h"

namespace syslib {

// Slots are typed with decltype of the SDK function, so each call through a slot is checked
// against the real signature; adding one needs a field here and a bind line below.
struct Crypt32Functions {
  decltype(&::CertOpenStore) CertOpenStore;
  decltype(&::CertCloseStore) CertCloseStore;
  decltype(&::CertAddStoreToCollection) CertAddStoreToCollection;
  decltype(&::CertAddEncodedCertificateToStore) CertAddEncodedCertificateToStore;
  decltype(&::CertCreateCertificateContext) CertCreateCertificateContext;
  decltype(&::CertFreeCertificateContext) CertFreeCertificateContext;
  decltype(&::CertCreateCertificateChainEngine) CertCreateCertificateChainEngine;
  decltype(&::CertFreeCertificateChainEngine) CertFreeCertificateChainEngine;
  decltype(&::CertGetCertificateChain) CertGetCertificateChain;
  decltype(&::CertFreeCertificateChain) CertFreeCertificateChain;
  decltype(&::CertVerifyCertificateChainPolicy) CertVerifyCertificateChainPolicy;
  decltype(&::CryptStringToBinaryA) CryptStringToBinaryA;
  decltype(&::CryptBinaryToStringA) CryptBinaryToStringA;
};

// All of the above, or nullptr when crypt32.dll or one of them is missing
// (*why then says which). Thread-safe; binds once per process.
inline const Crypt32Functions* Crypt32(base::BindFailure* why = nullptr) {
  // The table is built once, so the result found at first use, success or failure, holds for the
  // rest of the process.
  static const base::BoundTable<Crypt32Functions> bound = [] {
    base::BoundTable<Crypt32Functions> t;
    base::FunctionBinder bind(L"crypt32.dll", "crypt32.dll");
    Crypt32Functions& f = t.functions;
    bind(f.CertOpenStore, "CertOpenStore");
    bind(f.CertCloseStore, "CertCloseStore");
    bind(f.CertAddStoreToCollection, "CertAddStoreToCollection");
    bind(f.CertAddEncodedCertificateToStore, "CertAddEncodedCertificateToStore");
    bind(f.CertCreateCertificateContext, "CertCreateCertificateContext");
    bind(f.CertFreeCertificateContext, "CertFreeCertificateContext");
    bind(f.CertCreateCertificateChainEngine, "CertCreateCertificateChainEngine");
    bind(f.CertFreeCertificateChainEngine, "CertFreeCertificateChainEngine");
    bind(f.CertGetCertificateChain, "CertGetCertificateChain");
    bind(f.CertFreeCertificateChain, "CertFreeCertificateChain");
    bind(f.CertVerifyCertificateChainPolicy, "CertVerifyCertificateChainPolicy");
    // Export names must match exactly; the A suffix selects the ANSI variants.
    bind(f.CryptStringToBinaryA, "CryptStringToBinaryA");
    bind(f.CryptBinaryToStringA, "CryptBinaryToStringA");
    // Read after the last bind, so ok and failure reflect the whole list.
    t.ok = bind.ok();
    t.failure = bind.failure();
    return t;
  }();
  return bound.Get(why);
}

}  // namespace syslib
