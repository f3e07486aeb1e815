/*
 * Calls WSAStartup for version 2.2 once, in a function-local static initialiser, and gives every
 * caller that cached result.
 */
#include "net/winsock_win.h"

#include <winsock2.h>

#include "net/system_error_win.h"

namespace net::win {

base::Error StartWinsock() {
  static const base::Error result = [] {
    WSADATA data;
    const int rc = WSAStartup(MAKEWORD(2, 2), &data);
    return rc == 0 ? base::Error() : SystemError("WSAStartup", static_cast<unsigned long>(rc));
  }();
  return result;
}

}  // namespace net::win
