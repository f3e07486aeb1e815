#pragma once
// Move-only owner of one operating-system handle: closes it exactly once, on
// destruction or Reset. Not thread-safe by itself. The traits say what "no
// handle" is and how to close one:
//
//   struct Traits {
//     using Handle = ...;
//     static Handle Invalid();
//     static bool IsValid(Handle);
//     static void Close(Handle);
//   };

#include <utility>

namespace base {

template <typename Traits>
class ScopedHandle {
 public:
  using Handle = typename Traits::Handle;

  ScopedHandle() = default;
  explicit ScopedHandle(Handle handle) : handle_(handle) {}
  ~ScopedHandle() { Reset(); }

  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.Release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  Handle get() const { return handle_; }
  bool valid() const { return Traits::IsValid(handle_); }
  explicit operator bool() const { return valid(); }

  // Gives up ownership without closing.
  [[nodiscard]] Handle Release() { return std::exchange(handle_, Traits::Invalid()); }
  // Closes the handle held (if any) and takes `handle`.
  void Reset(Handle handle = Traits::Invalid()) {
    Handle old = std::exchange(handle_, handle);
    if (Traits::IsValid(old)) Traits::Close(old);
  }

 private:
  Handle handle_ = Traits::Invalid();
};

// Traits for handle types where a null pointer means "none".
template <typename H>
struct NullIsInvalid {
  using Handle = H;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
};

}  // namespace base
