#pragma once
// Move-only owners of the Winsock, SSPI and CryptoAPI handles that the
// Windows transport uses. Each closes its handle exactly once, on
// destruction or reset; none is thread-safe by itself. SSPI and CryptoAPI are
// bound at run time (src/syslib): a valid handle means its library was there.

#include <winsock2.h>
#include <windows.h>

#define SECURITY_WIN32
#include <security.h>
#include <wincrypt.h>

#include <utility>

#include "base/scoped_handle.h"
#include "base/scoped_kernel_handle_win.h"
#include "syslib/crypt32_win.h"
#include "syslib/secur32_win.h"

namespace net::win {

template <typename Traits>
using UniqueHandle = base::ScopedHandle<Traits>;

struct SocketTraits {
  using Handle = SOCKET;
  static Handle Invalid() { return INVALID_SOCKET; }
  static bool IsValid(Handle h) { return h != INVALID_SOCKET; }
  static void Close(Handle h) { closesocket(h); }
};
using UniqueSocket = UniqueHandle<SocketTraits>;

// Event objects and other kernel handles closed with CloseHandle.
using UniqueKernelHandle = base::ScopedKernelHandle;

struct CertContextTraits : base::NullIsInvalid<PCCERT_CONTEXT> {
  static void Close(Handle h) {
    if (const auto* crypt32 = syslib::Crypt32()) crypt32->CertFreeCertificateContext(h);
  }
};
using UniqueCertContext = UniqueHandle<CertContextTraits>;

struct CertChainTraits : base::NullIsInvalid<PCCERT_CHAIN_CONTEXT> {
  static void Close(Handle h) {
    if (const auto* crypt32 = syslib::Crypt32()) crypt32->CertFreeCertificateChain(h);
  }
};
using UniqueCertChain = UniqueHandle<CertChainTraits>;

struct CertStoreTraits : base::NullIsInvalid<HCERTSTORE> {
  static void Close(Handle h) {
    if (const auto* crypt32 = syslib::Crypt32()) crypt32->CertCloseStore(h, 0);
  }
};
using UniqueCertStore = UniqueHandle<CertStoreTraits>;

struct ChainEngineTraits : base::NullIsInvalid<HCERTCHAINENGINE> {
  static void Close(Handle h) {
    if (const auto* crypt32 = syslib::Crypt32()) crypt32->CertFreeCertificateChainEngine(h);
  }
};
using UniqueChainEngine = UniqueHandle<ChainEngineTraits>;

// Buffers that SSPI allocated for us (ISC_REQ_ALLOCATE_MEMORY).
struct ContextBufferTraits : base::NullIsInvalid<void*> {
  static void Close(Handle h) {
    if (const auto* sspi = syslib::Sspi()) sspi->FreeContextBuffer(h);
  }
};
using UniqueContextBuffer = UniqueHandle<ContextBufferTraits>;

// SSPI handles are two-word records; an all-zero record means "none".
template <typename SspiHandle>
inline bool SspiHandleSet(const SspiHandle& h) {
  return h.dwLower != 0 || h.dwUpper != 0;
}

class UniqueCredHandle {
 public:
  UniqueCredHandle() = default;
  ~UniqueCredHandle() { reset(); }
  UniqueCredHandle(UniqueCredHandle&& other) noexcept : handle_(std::exchange(other.handle_, CredHandle{})) {}
  UniqueCredHandle& operator=(UniqueCredHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, CredHandle{});
    }
    return *this;
  }
  UniqueCredHandle(const UniqueCredHandle&) = delete;
  UniqueCredHandle& operator=(const UniqueCredHandle&) = delete;

  bool valid() const { return SspiHandleSet(handle_); }
  CredHandle* get() { return &handle_; }
  // For AcquireCredentialsHandle: releases the current handle first.
  CredHandle* receive() {
    reset();
    return &handle_;
  }
  void reset() {
    const SecurityFunctionTableW* sspi = valid() ? syslib::Sspi() : nullptr;
    if (sspi != nullptr) sspi->FreeCredentialsHandle(&handle_);
    handle_ = CredHandle{};
  }

 private:
  CredHandle handle_{};
};

class UniqueCtxtHandle {
 public:
  UniqueCtxtHandle() = default;
  ~UniqueCtxtHandle() { reset(); }
  UniqueCtxtHandle(UniqueCtxtHandle&& other) noexcept : handle_(std::exchange(other.handle_, CtxtHandle{})) {}
  UniqueCtxtHandle& operator=(UniqueCtxtHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, CtxtHandle{});
    }
    return *this;
  }
  UniqueCtxtHandle(const UniqueCtxtHandle&) = delete;
  UniqueCtxtHandle& operator=(const UniqueCtxtHandle&) = delete;

  bool valid() const { return SspiHandleSet(handle_); }
  // Null before the first InitializeSecurityContext call, as SSPI expects.
  CtxtHandle* get() { return valid() ? &handle_ : nullptr; }
  // Where InitializeSecurityContext stores the new context.
  CtxtHandle* out() { return &handle_; }
  void reset() {
    const SecurityFunctionTableW* sspi = valid() ? syslib::Sspi() : nullptr;
    if (sspi != nullptr) sspi->DeleteSecurityContext(&handle_);
    handle_ = CtxtHandle{};
  }

 private:
  CtxtHandle handle_{};
};

}  // namespace net::win
