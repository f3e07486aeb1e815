#pragma once
// Binds functions of Windows libraries that are not on the KnownDLLs list
// (bcrypt, crypt32, secur32, d3d11, dxgi, wtsapi32, comctl32, ...) from
// System32 only. Static imports of such a library would be searched for next
// to the executable first, so a DLL planted in a download folder would be
// loaded into a process that may run as SYSTEM. The static import table holds
// KnownDLLs only (kernel32, user32, gdi32, advapi32, shell32, ole32, ws2_32,
// msvcrt, ...); everything else goes through here. scripts/check-imports.sh
// keeps it that way.
//
// Usage, bound once at first use (thread-safe static initialisation):
//
//   static const auto open = base::SystemFunction<decltype(&::BCryptOpenAlgorithmProvider)>(
//       L"bcrypt.dll", "BCryptOpenAlgorithmProvider");
//   if (open == nullptr) return ERROR_PROC_NOT_FOUND;  // or the caller's own error
//
// A library whose functions are used in several places gets one table of
// typed pointers, filled once with FunctionBinder (see src/syslib/).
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

// Why a library's functions could not all be bound.
struct BindFailure {
  const char* library = nullptr;   // "crypt32.dll"
  const char* function = nullptr;  // the first function that was missing
  unsigned long code = 0;          // GetLastError then: library or export not found
};

// Fills the typed pointers of one library's table from System32 and keeps
// the first failure:
//
//   FunctionBinder bind(L"crypt32.dll", "crypt32.dll");
//   bind(table.CertOpenStore, "CertOpenStore");
//   ...
//   if (!bind.ok()) ... bind.failure() ...
class FunctionBinder {
 public:
  FunctionBinder(const wchar_t* library, const char* library_name) : library_(library) {
    failure_.library = library_name;
  }

  template <typename Fn>
  void operator()(Fn& slot, const char* name) {
    slot = SystemFunction<Fn>(library_, name);
    if (slot == nullptr && ok_) {
      ok_ = false;
      failure_.function = name;
      failure_.code = ::GetLastError();
    }
  }

  bool ok() const { return ok_; }
  const BindFailure& failure() const { return failure_; }

 private:
  const wchar_t* library_;
  bool ok_ = true;
  BindFailure failure_;
};

// A table bound once: the functions when all were found, else the failure.
template <typename Table>
struct BoundTable {
  Table functions{};
  bool ok = false;
  BindFailure failure;

  // The table, or nullptr (with the failure in *why, when given).
  const Table* Get(BindFailure* why) const {
    if (ok) return &functions;
    if (why != nullptr) *why = failure;
    return nullptr;
  }
};

}  // namespace base
