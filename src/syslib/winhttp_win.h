#pragma once
// winhttp.dll (the system's proxy settings and automatic proxy resolution),
// bound from System32 at first use; see base/system_library_win.h for why it
// is not imported.

#include <windows.h>
#include <winhttp.h>

#include "base/system_library_win.h"

namespace syslib {

struct WinHttpFunctions {
  decltype(&::WinHttpGetDefaultProxyConfiguration) WinHttpGetDefaultProxyConfiguration;
  decltype(&::WinHttpGetIEProxyConfigForCurrentUser) WinHttpGetIEProxyConfigForCurrentUser;
  decltype(&::WinHttpOpen) WinHttpOpen;
  decltype(&::WinHttpSetTimeouts) WinHttpSetTimeouts;
  decltype(&::WinHttpGetProxyForUrl) WinHttpGetProxyForUrl;
  decltype(&::WinHttpCloseHandle) WinHttpCloseHandle;
};

// All of the above, or nullptr when winhttp.dll or one of them is missing
// (*why then says which). Thread-safe; binds once per process.
inline const WinHttpFunctions* WinHttp(base::BindFailure* why = nullptr) {
  static const base::BoundTable<WinHttpFunctions> bound = [] {
    base::BoundTable<WinHttpFunctions> t;
    base::FunctionBinder bind(L"winhttp.dll", "winhttp.dll");
    WinHttpFunctions& f = t.functions;
    bind(f.WinHttpGetDefaultProxyConfiguration, "WinHttpGetDefaultProxyConfiguration");
    bind(f.WinHttpGetIEProxyConfigForCurrentUser, "WinHttpGetIEProxyConfigForCurrentUser");
    bind(f.WinHttpOpen, "WinHttpOpen");
    bind(f.WinHttpSetTimeouts, "WinHttpSetTimeouts");
    bind(f.WinHttpGetProxyForUrl, "WinHttpGetProxyForUrl");
    bind(f.WinHttpCloseHandle, "WinHttpCloseHandle");
    t.ok = bind.ok();
    t.failure = bind.failure();
    return t;
  }();
  return bound.Get(why);
}

}  // namespace syslib
