#pragma once
// Memory the system allocated with LocalAlloc for the caller (SID strings,
// security descriptors, CommandLineToArgvW), freed with LocalFree.

#include <windows.h>

#include "base/scoped_handle.h"

namespace base {

struct LocalMemoryTraits : NullIsInvalid<HLOCAL> {
  static void Close(HLOCAL memory) { ::LocalFree(memory); }
};
using ScopedLocalMemory = ScopedHandle<LocalMemoryTraits>;

}  // namespace base
