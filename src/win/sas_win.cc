/*
 * Calls SendSAS through syslib's bound functions. A failed load or lookup returns its recorded
 * error code, or ERROR_PROC_NOT_FOUND when none was recorded.
 */
#include "win/sas_win.h"

#include <windows.h>

#include "syslib/sas_win.h"

namespace win {

std::uint32_t SendSAS(bool asUser) {
  base::BindFailure unbound;
  const syslib::SasFunctions* sas = syslib::Sas(&unbound);
  if (sas == nullptr) return unbound.code != 0 ? unbound.code : ERROR_PROC_NOT_FOUND;
  sas->SendSAS(asUser ? TRUE : FALSE);
  return 0;
}

}  // namespace win
