#pragma once
// The Windows shell's names for the shared handle owners.

#include "base/scoped_handle.h"
#include "base/scoped_kernel_handle_win.h"

namespace win {

template <typename Traits>
using ScopedHandle = base::ScopedHandle<Traits>;
using base::KernelHandleTraits;
using base::ScopedKernelHandle;

}  // namespace win
