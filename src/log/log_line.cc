/*
 * Builds one log line from a zero-padded "YYYY-MM-DD HH:MM:SS" stamp, a space, the message and CR
 * LF.
 */
#include "log/log_line.h"

#include <cstdio>

namespace logging {

std::string FormatTimestamp(const LocalTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

std::string MakeLine(const LocalTime& time, std::string_view message) {
  std::string line = FormatTimestamp(time);
  // The extra 3 bytes hold the space and the two CR LF characters.
  line.reserve(line.size() + message.size() + 3);
  line += ' ';
  line += message;
  line += "\r\n";
  return line;
}

}  // namespace logging
