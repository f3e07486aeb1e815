#pragma once
// Error values from Windows error codes (GetLastError, WSAGetLastError,
// SECURITY_STATUS, certificate HRESULTs), carrying the system's own message
// text in the system's language.

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/system_library_win.h"
#include "base/system_message_win.h"

namespace net::win {

using base::SystemMessage;

// "<what>: <system text>".
base::Error SystemError(std::string_view what, unsigned long code,
                        base::ErrorKind kind = base::ErrorKind::kOther);

// "<what>: <library> <function>: <system text>" for a library function that
// could not be bound from System32.
base::Error BindError(std::string_view what, const base::BindFailure& failure);

}  // namespace net::win
