#pragma once
// bcrypt.dll (CNG hashes, HMAC, random bytes), bound from System32 at first
// use; see base/system_library_win.h for why it is not imported.

#include <windows.h>
#include <bcrypt.h>

#include "base/system_library_win.h"

namespace syslib {

struct BcryptFunctions {
  decltype(&::BCryptOpenAlgorithmProvider) BCryptOpenAlgorithmProvider;
  decltype(&::BCryptCloseAlgorithmProvider) BCryptCloseAlgorithmProvider;
  decltype(&::BCryptCreateHash) BCryptCreateHash;
  decltype(&::BCryptHashData) BCryptHashData;
  decltype(&::BCryptFinishHash) BCryptFinishHash;
  decltype(&::BCryptDestroyHash) BCryptDestroyHash;
  decltype(&::BCryptGenRandom) BCryptGenRandom;
};

// All of the above, or nullptr when bcrypt.dll or one of them is missing
// (*why then says which). Thread-safe; binds once per process.
inline const BcryptFunctions* Bcrypt(base::BindFailure* why = nullptr) {
  static const base::BoundTable<BcryptFunctions> bound = [] {
    base::BoundTable<BcryptFunctions> t;
    base::FunctionBinder bind(L"bcrypt.dll", "bcrypt.dll");
    BcryptFunctions& f = t.functions;
    bind(f.BCryptOpenAlgorithmProvider, "BCryptOpenAlgorithmProvider");
    bind(f.BCryptCloseAlgorithmProvider, "BCryptCloseAlgorithmProvider");
    bind(f.BCryptCreateHash, "BCryptCreateHash");
    bind(f.BCryptHashData, "BCryptHashData");
    bind(f.BCryptFinishHash, "BCryptFinishHash");
    bind(f.BCryptDestroyHash, "BCryptDestroyHash");
    bind(f.BCryptGenRandom, "BCryptGenRandom");
    t.ok = bind.ok();
    t.failure = bind.failure();
    return t;
  }();
  return bound.Get(why);
}

}  // namespace syslib
