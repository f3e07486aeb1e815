/*
 * Builds error values as "<what>: <system text>" from a Windows error code. BindError first
 * extends `what` with the library, or "?", and the function that could not be bound.
 */
#include "net/system_error_win.h"

#include <windows.h>

namespace net::win {

base::Error SystemError(std::string_view what, unsigned long code, base::ErrorKind kind) {
  std::string message(what);
  message += ": ";
  message += SystemMessage(code);
  return base::Error(std::move(message), kind);
}

base::Error BindError(std::string_view what, const base::BindFailure& failure) {
  std::string where(what);
  where += ": ";
  where += failure.library != nullptr ? failure.library : "?";
  if (failure.function != nullptr) {
    where += ' ';
    where += failure.function;
  }
  return SystemError(where, failure.code);
}

}  // namespace net::win
