#pragma once
// sas.dll (the secure attention sequence, Ctrl+Alt+Del), bound from System32
// at first use; see base/system_library_win.h for why it is not imported.
// MinGW has no header for it.

#include <windows.h>

#include "base/system_library_win.h"

namespace syslib {

struct SasFunctions {
  void(WINAPI* SendSAS)(BOOL as_user);
};

// The table, or nullptr when sas.dll or SendSAS is missing (*why then says
// which). Thread-safe; binds once per process.
inline const SasFunctions* Sas(base::BindFailure* why = nullptr) {
  static const base::BoundTable<SasFunctions> bound = [] {
    base::BoundTable<SasFunctions> t;
    base::FunctionBinder bind(L"sas.dll", "sas.dll");
    bind(t.functions.SendSAS, "SendSAS");
    t.ok = bind.ok();
    t.failure = bind.failure();
    return t;
  }();
  return bound.Get(why);
}

}  // namespace syslib
