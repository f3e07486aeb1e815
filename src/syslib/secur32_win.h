#pragma once
// secur32.dll (SSPI, for SChannel), bound from System32 at first use; see
// base/system_library_win.h for why it is not imported. SSPI hands out its
// whole dispatch table through one export, InitSecurityInterfaceW.

#include <windows.h>

#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <security.h>

#include "base/system_library_win.h"

namespace syslib {

// SSPI's dispatch table, or nullptr when secur32.dll, its entry point or one
// of the functions the TLS client calls is missing (*why then says which).
// Thread-safe; binds once per process.
inline const SecurityFunctionTableW* Sspi(base::BindFailure* why = nullptr) {
  static const base::BoundTable<const SecurityFunctionTableW*> bound = [] {
    base::BoundTable<const SecurityFunctionTableW*> t;
    base::FunctionBinder bind(L"secur32.dll", "secur32.dll");
    decltype(&::InitSecurityInterfaceW) init = nullptr;
    bind(init, SECURITY_ENTRYPOINT_ANSIW);
    t.failure = bind.failure();
    const SecurityFunctionTableW* table = init != nullptr ? init() : nullptr;
    if (init != nullptr && table == nullptr) {
      t.failure.function = SECURITY_ENTRYPOINT_ANSIW;
      t.failure.code = static_cast<unsigned long>(SEC_E_SECPKG_NOT_FOUND);
    }
    if (table != nullptr) {
      // Some entries of the table may be empty on some systems; these are
      // the ones in use.
      const struct {
        bool present;
        const char* name;
      } used[] = {
          {table->AcquireCredentialsHandleW != nullptr, "AcquireCredentialsHandleW"},
          {table->FreeCredentialsHandle != nullptr, "FreeCredentialsHandle"},
          {table->InitializeSecurityContextW != nullptr, "InitializeSecurityContextW"},
          {table->DeleteSecurityContext != nullptr, "DeleteSecurityContext"},
          {table->QueryContextAttributesW != nullptr, "QueryContextAttributesW"},
          {table->FreeContextBuffer != nullptr, "FreeContextBuffer"},
          {table->EncryptMessage != nullptr, "EncryptMessage"},
          {table->DecryptMessage != nullptr, "DecryptMessage"},
      };
      t.ok = true;
      for (const auto& entry : used) {
        if (!entry.present) {
          t.ok = false;
          t.failure.function = entry.name;
          t.failure.code = ERROR_PROC_NOT_FOUND;
          break;
        }
      }
    }
    t.functions = table;
    return t;
  }();
  const SecurityFunctionTableW* const* table = bound.Get(why);
  return table != nullptr ? *table : nullptr;
}

}  // namespace syslib
