// SChannel backend of ClientTls: TLS 1.3 where the system offers it, else
// TLS 1.2 (tls_credential_choice.h), with SNI. SChannel's own certificate
// validation is off (under Wine it accepts anything); the caller's check or the
// chain engine decides instead (cert_verify_win.cc).
//
// Record layer: EncryptMessage and DecryptMessage never run at the same time
// on the context (ctx_mu_), and that lock is never held while the socket is
// waited for. Writers are serialised by write_mu_ so records leave in the
// order they were sealed; the reader has its own buffers.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#define SECURITY_WIN32
// SCH_CREDENTIALS and TLS_PARAMETERS (with UNICODE_STRING from subauth.h).
#define SCHANNEL_USE_BLACKLISTS
#include <subauth.h>
#include <schannel.h>
#include <security.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "net/cert_verify_win.h"
#include "net/dial.h"
#include "net/handles_win.h"
#include "net/system_error_win.h"
#include "net/tls_credential_choice.h"
#include "base/wide_text_win.h"
#include "net/winsock_win.h"
#include "syslib/secur32_win.h"

namespace net {
namespace {

using win::SystemError;

constexpr ULONG kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_USE_SUPPLIED_CREDS |
                                ISC_REQ_MANUAL_CRED_VALIDATION;
constexpr std::size_t kHandshakeBufferLimit = 1 << 18;  // certificates chains stay far below
constexpr std::size_t kSendBatch = 1 << 16;             // plaintext sealed before one transport write
constexpr std::uint8_t kRecordTypeAlert = 21;

base::Error TlsError(const char* what, SECURITY_STATUS status) {
  return SystemError(std::string("tls: ") + what, static_cast<unsigned long>(status));
}

bool IsIpLiteral(const std::string& host) {
  win::StartWinsock();  // inet_pton is part of Winsock
  in6_addr v6;
  in_addr v4;
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// Sends and frees the tokens that InitializeSecurityContext produced.
base::Error SendTokens(Stream& transport, SecBuffer* buffers, unsigned count) {
  base::Error result;
  for (unsigned i = 0; i < count; ++i) {
    win::UniqueContextBuffer owned(buffers[i].pvBuffer);
    buffers[i].pvBuffer = nullptr;
    if (result || buffers[i].BufferType != SECBUFFER_TOKEN || buffers[i].cbBuffer == 0 || !owned.valid()) continue;
    const ConstBuffer token(static_cast<const std::uint8_t*>(owned.get()), buffers[i].cbBuffer);
    result = transport.Write(std::span<const ConstBuffer>(&token, 1));
  }
  return result;
}

// Bytes received from the transport and not yet consumed by SChannel.
class ReceiveBuffer {
 public:
  std::uint8_t* data() { return bytes_.data(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Keeps the last `extra` bytes (what SChannel did not consume) at the front.
  void KeepTail(std::size_t extra) {
    if (extra > size_) extra = size_;
    std::memmove(bytes_.data(), bytes_.data() + (size_ - extra), extra);
    size_ = extra;
  }
  void Clear() { size_ = 0; }

  // Reads more bytes from `transport`, growing the buffer up to `limit`.
  base::Error Fill(Stream& transport, std::size_t limit) {
    if (size_ == bytes_.size()) {
      if (bytes_.size() >= limit) return base::Error("tls: record too large");
      bytes_.resize(std::min(limit, std::max<std::size_t>(bytes_.size() * 2, 16 * 1024)));
    }
    auto n = transport.Read(std::span<std::uint8_t>(bytes_.data() + size_, bytes_.size() - size_));
    if (!n.ok()) return n.error();
    size_ += *n;
    return {};
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t size_ = 0;
};

class SchannelStream final : public Stream {
 public:
  SchannelStream(const SecurityFunctionTableW& sspi, std::unique_ptr<Stream> transport, win::UniqueCredHandle cred,
                 win::UniqueCtxtHandle ctx, const SecPkgContext_StreamSizes& sizes, ReceiveBuffer received)
      : sspi_(sspi),
        transport_(std::move(transport)),
        cred_(std::move(cred)),
        ctx_(std::move(ctx)),
        sizes_(sizes),
        in_(std::move(received)) {}
  ~SchannelStream() override { transport_->Close(); }

  base::Result<std::size_t> Read(std::span<std::uint8_t> out) override {
    std::lock_guard read_lock(read_mu_);
    if (out.empty()) return std::size_t{0};
    for (;;) {
      if (plain_pos_ < plain_.size()) {
        const std::size_t n = std::min(out.size(), plain_.size() - plain_pos_);
        std::memcpy(out.data(), plain_.data() + plain_pos_, n);
        plain_pos_ += n;
        return n;
      }
      if (read_error_) return read_error_;
      if (!in_.empty()) {
        auto more = DecryptRecord();
        if (!more.ok()) {
          read_error_ = more.error();
          continue;
        }
        if (*more) continue;  // a record was consumed: look at what it gave
      }
      const std::size_t limit = sizes_.cbHeader + sizes_.cbMaximumMessage + sizes_.cbTrailer + 1024;
      if (auto err = in_.Fill(*transport_, limit)) {
        // A deadline leaves the stream usable; anything else ends it.
        if (err.kind() == base::ErrorKind::kTimeout) return err;
        read_error_ = err;
      }
    }
  }

  base::Error Write(std::span<const ConstBuffer> buffers) override {
    std::lock_guard write_lock(write_mu_);
    if (write_error_) return write_error_;
    std::size_t sealed = 0;  // bytes of out_ in use
    std::size_t plain = 0;   // plaintext sealed since the last transport write
    const std::size_t record_size = sizes_.cbHeader + sizes_.cbMaximumMessage + sizes_.cbTrailer;
    for (ConstBuffer b : buffers) {
      while (!b.empty()) {
        const std::size_t n = std::min<std::size_t>(b.size(), sizes_.cbMaximumMessage);
        if (out_.size() < sealed + record_size) out_.resize(sealed + record_size);
        std::uint8_t* record = out_.data() + sealed;
        std::memcpy(record + sizes_.cbHeader, b.data(), n);
        SecBuffer parts[4] = {
            {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record},
            {static_cast<ULONG>(n), SECBUFFER_DATA, record + sizes_.cbHeader},
            {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record + sizes_.cbHeader + n},
            {0, SECBUFFER_EMPTY, nullptr},
        };
        SecBufferDesc desc{SECBUFFER_VERSION, 4, parts};
        SECURITY_STATUS status;
        {
          std::lock_guard ctx_lock(ctx_mu_);
          status = sspi_.EncryptMessage(ctx_.out(), 0, &desc, 0);
        }
        if (status != SEC_E_OK) return write_error_ = TlsError("EncryptMessage", status);
        sealed += parts[0].cbBuffer + parts[1].cbBuffer + parts[2].cbBuffer;
        plain += n;
        b = b.subspan(n);
        if (plain >= kSendBatch) {
          if (auto err = Send(sealed)) return err;
          sealed = plain = 0;
        }
      }
    }
    return sealed > 0 ? Send(sealed) : base::Error();
  }

  void SetReadDeadline(Deadline deadline) override { transport_->SetReadDeadline(deadline); }
  void SetWriteDeadline(Deadline deadline) override { transport_->SetWriteDeadline(deadline); }

  // Closes the transport at once (which wakes a blocked Read or Write); no
  // close_notify, since a writer may hold the record layer.
  base::Error Close() override { return transport_->Close(); }

 private:
  // A record cut off by a failed write leaves the stream unusable for
  // writing: every later Write returns the same error.
  base::Error Send(std::size_t sealed) {
    const ConstBuffer bytes(out_.data(), sealed);
    write_error_ = transport_->Write(std::span<const ConstBuffer>(&bytes, 1));
    return write_error_;
  }

  // Decrypts the record at the front of in_. Returns true when a record was
  // consumed, false when more bytes are needed.
  base::Result<bool> DecryptRecord() {
    const std::uint8_t record_type = in_.data()[0];
    SecBuffer parts[4] = {
        {static_cast<ULONG>(in_.size()), SECBUFFER_DATA, in_.data()},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    SecBufferDesc desc{SECBUFFER_VERSION, 4, parts};
    SECURITY_STATUS status;
    {
      std::lock_guard ctx_lock(ctx_mu_);
      status = sspi_.DecryptMessage(ctx_.out(), &desc, 0, nullptr);
    }
    if (status == SEC_E_INCOMPLETE_MESSAGE) return false;
    if (status == SEC_I_CONTEXT_EXPIRED) return base::Error::EndOfStream();
    if (status == SEC_I_RENEGOTIATE) return base::Error("tls: server asked for renegotiation, which is not supported");
    if (status != SEC_E_OK) return TlsError("DecryptMessage", status);

    const SecBuffer* data = nullptr;
    std::size_t extra = 0;
    for (const SecBuffer& part : parts) {
      if (part.BufferType == SECBUFFER_DATA) data = &part;
      if (part.BufferType == SECBUFFER_EXTRA) extra = part.cbBuffer;
    }
    plain_.clear();
    plain_pos_ = 0;
    if (data != nullptr && data->cbBuffer > 0) {
      const auto* p = static_cast<const std::uint8_t*>(data->pvBuffer);
      plain_.assign(p, p + data->cbBuffer);
    } else if (record_type == kRecordTypeAlert) {
      // Wine reports the peer's close_notify as an empty record instead of
      // SEC_I_CONTEXT_EXPIRED.
      in_.Clear();
      return base::Error::EndOfStream();
    }
    in_.KeepTail(extra);
    return true;
  }

  const SecurityFunctionTableW& sspi_;
  std::unique_ptr<Stream> transport_;
  win::UniqueCredHandle cred_;  // outlives the context made from it
  win::UniqueCtxtHandle ctx_;
  const SecPkgContext_StreamSizes sizes_;
  std::mutex ctx_mu_;  // EncryptMessage and DecryptMessage one at a time

  std::mutex read_mu_;  // guards the reader's state below
  ReceiveBuffer in_;
  std::vector<std::uint8_t> plain_;  // decrypted, not yet returned from plain_pos_ on
  std::size_t plain_pos_ = 0;
  base::Error read_error_;  // once set, every later Read returns it

  std::mutex write_mu_;  // guards out_ and write_error_; keeps records in order
  std::vector<std::uint8_t> out_;
  base::Error write_error_;
};

SECURITY_STATUS AcquireAs(const SecurityFunctionTableW& sspi, TlsCredentialKind kind, win::UniqueCredHandle& cred) {
  constexpr DWORD kFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
  const TlsVersionRange versions = TlsVersionsOf(kind);
  DWORD enabled = 0;
  for (int minor = versions.min_minor; minor <= versions.max_minor; ++minor) {
    enabled |= minor == 3 ? SP_PROT_TLS1_3_CLIENT : SP_PROT_TLS1_2_CLIENT;
  }
  TimeStamp expiry;
  if (kind == TlsCredentialKind::kSchCredentials) {
    // SCH_CREDENTIALS names what to disable; everything outside the range is.
    TLS_PARAMETERS parameters{};
    parameters.grbitDisabledProtocols = ~enabled;
    SCH_CREDENTIALS data{};
    data.dwVersion = SCH_CREDENTIALS_VERSION;
    data.dwFlags = kFlags;
    data.cTlsParameters = 1;
    data.pTlsParameters = &parameters;
    return sspi.AcquireCredentialsHandleW(nullptr, const_cast<SEC_WCHAR*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND,
                                          nullptr, &data, nullptr, nullptr, cred.receive(), &expiry);
  }
  SCHANNEL_CRED data{};
  data.dwVersion = SCHANNEL_CRED_VERSION;
  data.grbitEnabledProtocols = enabled;
  data.dwFlags = kFlags;
  return sspi.AcquireCredentialsHandleW(nullptr, const_cast<SEC_WCHAR*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr,
                                        &data, nullptr, nullptr, cred.receive(), &expiry);
}

// The newest credential structure the system takes (TlsCredentialAfterRefusal).
base::Error AcquireCredentials(const SecurityFunctionTableW& sspi, win::UniqueCredHandle& cred) {
  std::optional<TlsCredentialKind> kind = FirstTlsCredential();
  SECURITY_STATUS status = SEC_E_OK;
  while (kind) {
    status = AcquireAs(sspi, *kind, cred);
    if (status == SEC_E_OK) return {};
    kind = TlsCredentialAfterRefusal(*kind);
  }
  return TlsError("AcquireCredentialsHandle", status);
}

// Runs the client handshake; leaves application data that arrived with the
// last handshake message in `in`.
base::Error Handshake(const SecurityFunctionTableW& sspi, Stream& transport, win::UniqueCredHandle& cred,
                      win::UniqueCtxtHandle& ctx, const std::string& server_name, ReceiveBuffer& in) {
  // An IP address is never sent as SNI (RFC 6066).
  std::wstring target = IsIpLiteral(server_name) ? std::wstring() : base::WideFromUtf8(server_name);
  SEC_WCHAR* target_name = target.empty() ? nullptr : target.data();
  bool need_input = false;  // the first call has nothing to read yet
  int credential_requests = 0;
  for (;;) {
    if (need_input) {
      if (auto err = in.Fill(transport, kHandshakeBufferLimit)) return err;
    }
    SecBuffer input[2] = {
        {static_cast<ULONG>(in.size()), SECBUFFER_TOKEN, in.data()},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    SecBufferDesc input_desc{SECBUFFER_VERSION, 2, input};
    SecBuffer output[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc output_desc{SECBUFFER_VERSION, 1, output};
    ULONG attributes = 0;
    const bool first = !ctx.valid();
    const SECURITY_STATUS status =
        sspi.InitializeSecurityContextW(cred.get(), ctx.get(), target_name, kContextFlags, 0, 0,
                                        first ? nullptr : &input_desc, 0, ctx.out(), &output_desc, &attributes, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      need_input = true;
      continue;
    }
    if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED && status != SEC_I_INCOMPLETE_CREDENTIALS) {
      SendTokens(transport, output, 1);  // frees them; an alert may or may not reach the server
      return TlsError("handshake", status);
    }
    if (auto err = SendTokens(transport, output, 1)) return err;
    if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
      // The server asked for a client certificate. We have none: calling
      // again with the same input makes SChannel go on without one.
      if (++credential_requests > 1) return TlsError("handshake", status);
      need_input = false;
      continue;
    }
    if (first) {
      need_input = true;
      continue;
    }
    // What SChannel did not consume belongs to the next message (or, once
    // done, to the application data).
    in.KeepTail(input[1].BufferType == SECBUFFER_EXTRA ? input[1].cbBuffer : 0);
    if (status == SEC_E_OK) return {};
    need_input = in.empty();
  }
}

// The certificate the server presented; empty if it sent none.
win::UniqueCertContext RemoteCertificate(const SecurityFunctionTableW& sspi, win::UniqueCtxtHandle& ctx) {
  PCCERT_CONTEXT cert = nullptr;
  if (sspi.QueryContextAttributesW(ctx.out(), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert) != SEC_E_OK) return {};
  return win::UniqueCertContext(cert);
}

}  // namespace

base::Result<std::unique_ptr<Stream>> ClientTls(std::unique_ptr<Stream> transport, const TlsConfig& config,
                                                Clock::time_point deadline) {
  if (!config.verify_leaf && config.server_name.empty()) {
    return base::Error("tls: server name required for certificate verification");
  }
  base::BindFailure unbound;
  const SecurityFunctionTableW* sspi = syslib::Sspi(&unbound);
  if (sspi == nullptr) return win::BindError("tls", unbound);
  win::UniqueCredHandle cred;
  if (auto err = AcquireCredentials(*sspi, cred)) return err;

  transport->SetReadDeadline(deadline);
  transport->SetWriteDeadline(deadline);
  win::UniqueCtxtHandle ctx;
  ReceiveBuffer received;
  if (auto err = Handshake(*sspi, *transport, cred, ctx, config.server_name, received)) return err;

  win::UniqueCertContext leaf = RemoteCertificate(*sspi, ctx);
  if (config.verify_leaf) {
    ConstBuffer der;
    if (leaf.valid()) der = ConstBuffer(leaf.get()->pbCertEncoded, leaf.get()->cbCertEncoded);
    if (auto err = config.verify_leaf(der)) return err;
  } else if (auto err = win::VerifyServerCertificate(leaf.get(), config.server_name, config.extra_root_pem)) {
    return err;
  }

  SecPkgContext_StreamSizes sizes{};
  const SECURITY_STATUS status = sspi->QueryContextAttributesW(ctx.out(), SECPKG_ATTR_STREAM_SIZES, &sizes);
  if (status != SEC_E_OK) return TlsError("QueryContextAttributes", status);

  transport->SetReadDeadline(std::nullopt);
  transport->SetWriteDeadline(std::nullopt);
  return std::unique_ptr<Stream>(std::make_unique<SchannelStream>(*sspi, std::move(transport), std::move(cred),
                                                                  std::move(ctx), sizes, std::move(received)));
}

}  // namespace net
