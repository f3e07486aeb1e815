#pragma once
// d3d11.dll, bound from System32 at first use; see base/system_library_win.h
// for why it is not imported. Everything past the device (DXGI included) is
// reached through COM interfaces, so dxgi.dll needs no binding of its own.

#include <windows.h>
#include <d3d11.h>

#include "base/system_library_win.h"

namespace syslib {

struct D3d11Functions {
  decltype(&::D3D11CreateDevice) D3D11CreateDevice;
};

// The table, or nullptr when d3d11.dll or D3D11CreateDevice is missing (*why
// then says which). Thread-safe; binds once per process.
inline const D3d11Functions* D3d11(base::BindFailure* why = nullptr) {
  static const base::BoundTable<D3d11Functions> bound = [] {
    base::BoundTable<D3d11Functions> t;
    base::FunctionBinder bind(L"d3d11.dll", "d3d11.dll");
    bind(t.functions.D3D11CreateDevice, "D3D11CreateDevice");
    t.ok = bind.ok();
    t.failure = bind.failure();
    return t;
  }();
  return bound.Get(why);
}

}  // namespace syslib
