#pragma once
// Who a process is, as string SIDs ("S-1-5-18"): the user of a token and the
// default owner it gives to what it creates. Empty on any failure.

#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "base/scoped_kernel_handle_win.h"
#include "base/scoped_local_memory_win.h"
#include "base/wide_text_win.h"

namespace base {

inline std::string SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (sid == nullptr || !::ConvertSidToStringSidW(sid, &text)) return {};
  const ScopedLocalMemory owned(text);
  return Utf8FromWide(text);
}

// `which` is TokenUser or TokenOwner.
inline std::string TokenSid(HANDLE token, TOKEN_INFORMATION_CLASS which) {
  DWORD size = 0;
  ::GetTokenInformation(token, which, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token, which, buffer.data(), size, &size)) return {};
  if (which == TokenUser) return SidText(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid);
  if (which == TokenOwner) return SidText(reinterpret_cast<const TOKEN_OWNER*>(buffer.data())->Owner);
  return {};
}

inline std::string ProcessTokenSid(TOKEN_INFORMATION_CLASS which) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  const ScopedKernelHandle token(raw);
  return TokenSid(token.get(), which);
}

// The account this process runs as.
inline std::string CurrentUserSid() { return ProcessTokenSid(TokenUser); }
// The owner this process gives to what it creates (its token's default).
inline std::string ProcessDefaultOwnerSid() { return ProcessTokenSid(TokenOwner); }

}  // namespace base
