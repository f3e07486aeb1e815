// Negotiate and NTLM at a proxy through SSPI, with the credentials of the
// process's own logon (no user name or password: the service authenticates
// as the machine account, the window as the signed-in user).

#include <windows.h>

#define SECURITY_WIN32
#include <security.h>

#include "base/wide_text_win.h"
#include "net/handles_win.h"
#include "net/proxy_auth.h"
#include "net/system_error_win.h"
#include "syslib/secur32_win.h"

namespace net {
namespace {

// ISC_REQ_ALLOCATE_MEMORY makes SSPI allocate each output token. Step frees that token through
// UniqueContextBuffer.
constexpr ULONG kContextFlags = ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_CONNECTION;

// One SSPI handshake. Each Step feeds the proxy's last token to InitializeSecurityContextW and
// returns the next token to send. ctx_ carries the state between steps.
class SspiProxyAuth final : public ProxyAuth {
 public:
  SspiProxyAuth(const SecurityFunctionTableW& sspi, std::string scheme, win::UniqueCredHandle cred, std::wstring target)
      : sspi_(sspi), scheme_(std::move(scheme)), cred_(std::move(cred)), target_(std::move(target)) {}

  base::Result<std::vector<std::uint8_t>> Step(std::span<const std::uint8_t> challenge) override {
    SecBuffer input{static_cast<ULONG>(challenge.size()), SECBUFFER_TOKEN, const_cast<std::uint8_t*>(challenge.data())};
    SecBufferDesc input_desc{SECBUFFER_VERSION, 1, &input};
    SecBuffer output{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc output_desc{SECBUFFER_VERSION, 1, &output};
    ULONG attributes = 0;
    const bool first = !ctx_.valid();
    // Once a context exists, an empty challenge means there is nothing to answer, so the exchange
    // ends without calling SSPI.
    if (!first && challenge.empty()) return std::vector<std::uint8_t>();
    const SECURITY_STATUS status = sspi_.InitializeSecurityContextW(
        cred_.get(), ctx_.get(), target_.data(), kContextFlags, 0, SECURITY_NATIVE_DREP,
        challenge.empty() ? nullptr : &input_desc, 0, ctx_.out(), &output_desc, &attributes, nullptr);
    // The output buffer is owned before the status check, so an SSPI-allocated token is freed on
    // every path.
    win::UniqueContextBuffer owned(output.pvBuffer);
    // SEC_I_CONTINUE_NEEDED still yields a token to send. Any other non-OK status ends the
    // exchange with an error.
    if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
      return win::SystemError("Anmeldung mit " + scheme_, static_cast<unsigned long>(status));
    }
    // No token, or a zero-length one, returns an empty vector, which tells the caller the exchange
    // has nothing more to say.
    if (!owned.valid() || output.cbBuffer == 0) return std::vector<std::uint8_t>();
    const auto* bytes = static_cast<const std::uint8_t*>(owned.get());
    return std::vector<std::uint8_t>(bytes, bytes + output.cbBuffer);
  }

 private:
  const SecurityFunctionTableW& sspi_;
  const std::string scheme_;
  win::UniqueCredHandle cred_;  // outlives the context made from it
  win::UniqueCtxtHandle ctx_;
  std::wstring target_;
};

}  // namespace

// Acquires outbound credentials for the package named by scheme. The null principal and auth data
// select the process's own logon. The target is "HTTP/" plus the proxy host.
base::Result<std::unique_ptr<ProxyAuth>> SystemProxyAuth(const std::string& scheme, const std::string& proxy_host) {
  base::BindFailure unbound;
  const SecurityFunctionTableW* sspi = syslib::Sspi(&unbound);
  if (sspi == nullptr) return win::BindError("Anmeldung mit " + scheme, unbound);
  std::wstring package = base::WideFromUtf8(scheme);
  win::UniqueCredHandle cred;
  TimeStamp expiry;
  const SECURITY_STATUS status = sspi->AcquireCredentialsHandleW(nullptr, package.data(), SECPKG_CRED_OUTBOUND, nullptr,
                                                                 nullptr, nullptr, nullptr, cred.receive(), &expiry);
  if (status != SEC_E_OK) return win::SystemError("Anmeldung mit " + scheme, static_cast<unsigned long>(status));
  return std::unique_ptr<ProxyAuth>(
      std::make_unique<SspiProxyAuth>(*sspi, scheme, std::move(cred), base::WideFromUtf8("HTTP/" + proxy_host)));
}

}  // namespace net
