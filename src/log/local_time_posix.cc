/*
 * Reads the current calendar time with localtime_r and converts it into LocalTime's fields.
 */
#include <ctime>

#include "log/log_line.h"

namespace logging {

LocalTime LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace logging
