// The system's proxy settings through WinHTTP (bound from System32); which
// proxy serves the relay is decided in proxy_settings.cc.

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <mutex>

#include "base/wide_text_win.h"
#include "net/proxy_source.h"
#include "syslib/winhttp_win.h"

namespace net {
namespace {

// Takes over a string that WinHTTP allocated for the caller.
std::string TakeText(LPWSTR& text) {
  // A null pointer means WinHTTP gave no text for that field, so the result is empty and nothing
  // is freed.
  if (text == nullptr) return {};
  std::string out = base::Utf8FromWide(text);
  ::GlobalFree(text);
  // Nulling the caller's pointer makes a second TakeText on the same field return empty instead of
  // freeing the string twice.
  text = nullptr;
  return out;
}

ProxySettings TakeProxyInfo(WINHTTP_PROXY_INFO& info) {
  ProxySettings settings;
  settings.proxy = TakeText(info.lpszProxy);
  settings.bypass = TakeText(info.lpszProxyBypass);
  // Only a named-proxy access type makes the list count. For any other type the proxy text is
  // dropped, which ProxyFor treats as direct, while the bypass text is kept.
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) settings.proxy.clear();
  return settings;
}

// Closes the resolver session on every return path of ResolveAutomatically, including a failed
// lookup.
struct SessionCloser {
  const syslib::WinHttpFunctions& f;
  HINTERNET session;
  ~SessionCloser() { f.WinHttpCloseHandle(session); }
};

// Detection and the script through WinHTTP's resolver, bounded by `budget`.
std::optional<ProxySettings> ResolveAutomatically(const syslib::WinHttpFunctions& f, const UserProxySettings& user,
                                                  const std::wstring& url, std::chrono::milliseconds budget) {
  HINTERNET session =
      f.WinHttpOpen(L"Velmora", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) return std::nullopt;
  SessionCloser closer{f, session};
  // A budget of 0 becomes 1 ms and one of 2 minutes becomes 60 000 ms; WinHTTP uses the same value
  // for its resolve, connect, send and receive timeouts.
  const int millis = static_cast<int>(std::clamp<std::int64_t>(budget.count(), 1, 60'000));
  f.WinHttpSetTimeouts(session, millis, millis, millis, millis);

  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (user.auto_detect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  // `script` must outlive the WinHttpGetProxyForUrl call, because `options` keeps a pointer into
  // it.
  const std::wstring script = base::WideFromUtf8(user.auto_config_url);
  if (!script.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.c_str();
  }
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  // A failure returns none, which the chooser counts as a failed automatic resolution and answers
  // from the manual list.
  if (!f.WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) return std::nullopt;
  return TakeProxyInfo(info);
}

std::optional<ProxyServer> MachineProxy(const syslib::WinHttpFunctions& f, std::string_view scheme,
                                        const std::string& host, std::uint16_t port) {
  WINHTTP_PROXY_INFO info{};
  // When the machine setting cannot be read, the answer is a direct connection.
  if (!f.WinHttpGetDefaultProxyConfiguration(&info)) return std::nullopt;
  return ProxyFor(TakeProxyInfo(info), scheme, host, port);
}

std::optional<ProxyServer> UserProxy(const syslib::WinHttpFunctions& f, std::string_view scheme,
                                     const std::string& host, std::uint16_t port, std::chrono::milliseconds budget) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  if (!f.WinHttpGetIEProxyConfigForCurrentUser(&ie)) return std::nullopt;
  UserProxySettings user;
  user.auto_detect = ie.fAutoDetect != FALSE;
  // Each TakeText frees the WinHTTP string as it copies it, so no early return below can leak one.
  user.auto_config_url = TakeText(ie.lpszAutoConfigUrl);
  user.manual.proxy = TakeText(ie.lpszProxy);
  user.manual.bypass = TakeText(ie.lpszProxyBypass);

  const std::wstring url = base::WideFromUtf8(ResolverUrl(scheme, host, port));
  // Function-local statics give one chooser per process, so the pause after a failed resolution
  // holds across calls. The mutex serialises Choose, since the chooser is only thread-compatible;
  // it stays held while resolution runs, so concurrent callers can wait up to the budget.
  static std::mutex mu;
  static UserProxyChooser chooser;
  std::lock_guard lock(mu);
  return chooser.Choose(
      user, [&](const UserProxySettings& u) { return ResolveAutomatically(f, u, url, budget); }, scheme, host, port,
      UserProxyChooser::Clock::now());
}

}  // namespace

std::optional<ProxyServer> SystemProxyFor(ProxySource source, std::string_view scheme, const std::string& host,
                                          std::uint16_t port, std::chrono::milliseconds budget) {
  const syslib::WinHttpFunctions* f = syslib::WinHttp();
  if (f == nullptr) return std::nullopt;  // no WinHTTP: nothing to honour
  // Any source other than kMachine takes the user's settings.
  if (source == ProxySource::kMachine) return MachineProxy(*f, scheme, host, port);
  return UserProxy(*f, scheme, host, port, budget);
}

}  // namespace net
