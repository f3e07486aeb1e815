#pragma once
// Registry keys closed with RegCloseKey.

#include <windows.h>

#include "base/scoped_handle.h"

namespace base {

struct RegKeyTraits : NullIsInvalid<HKEY> {
  static void Close(HKEY key) { ::RegCloseKey(key); }
};
using ScopedRegKey = ScopedHandle<RegKeyTraits>;

}  // namespace base
