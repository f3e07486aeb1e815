#pragma once
// Kernel objects closed with CloseHandle (events, processes, files, ...).

#include <windows.h>

#include "base/scoped_handle.h"

namespace base {

struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Handle h) { ::CloseHandle(h); }
};
using ScopedKernelHandle = ScopedHandle<KernelHandleTraits>;

}  // namespace base
