/*
 * Fills LocalTime from the Windows local clock, read through GetLocalTime.
 */
#include <windows.h>

#include "log/log_line.h"

namespace logging {

LocalTime LocalNow() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

}  // namespace logging
