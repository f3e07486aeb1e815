#include "win/sas_win.h"

#include <windows.h>

namespace win {
namespace {

using SendSASFn = void(WINAPI*)(BOOL asUser);

struct SasBinding {
  SendSASFn send = nullptr;
  DWORD error = 0;
};

SasBinding Bind() {
  // Only from System32: a "sas.dll" beside the executable must not be picked.
  HMODULE module = ::LoadLibraryExW(L"sas.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return {nullptr, ::GetLastError()};
  // The module stays loaded for the life of the process.
  auto send = reinterpret_cast<SendSASFn>(reinterpret_cast<void*>(::GetProcAddress(module, "SendSAS")));
  if (send == nullptr) return {nullptr, ::GetLastError()};
  return {send, 0};
}

}  // namespace

std::uint32_t SendSAS(bool asUser) {
  static const SasBinding binding = Bind();
  if (binding.send == nullptr) return binding.error != 0 ? binding.error : ERROR_PROC_NOT_FOUND;
  binding.send(asUser ? TRUE : FALSE);
  return 0;
}

}  // namespace win
