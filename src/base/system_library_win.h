#pragma once
// Binds functions of Windows libraries that are not on the KnownDLLs list
// (bcrypt, crypt32, secur32, d3d11, dxgi, wtsapi32, comctl32, ...) from
// System32 only. Static imports of such a library would be searched for next
// to the executable first, so a DLL planted in a download folder would be
// loaded into a process that may run as SYSTEM. The static import table holds
// KnownDLLs only (kernel32, user32, gdi32, advapi32, shell32, ole32, ws2_32,
// msvcrt, ...); everything else goes through here.
//
// Usage, bound once at first use (thread-safe static initialisation):
//
//   static const auto open = base::SystemFunction<decltype(&::BCryptOpenAlgorithmProvider)>(
//       L"bcrypt.dll", "BCryptOpenAlgorithmProvider");
//   if (open == nullptr) return ERROR_PROC_NOT_FOUND;  // or the caller's own error
//
// The library stays loaded for the life of the process.

#include <windows.h>

namespace base {

// The library from System32, or nullptr (GetLastError says why).
inline HMODULE LoadSystemLibrary(const wchar_t* file_name) {
  return ::LoadLibraryExW(file_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// The exported function `name` of System32's `library`, typed as Fn, or
// nullptr when the library or the export is missing.
template <typename Fn>
Fn SystemFunction(const wchar_t* library, const char* name) {
  HMODULE module = LoadSystemLibrary(library);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace base
