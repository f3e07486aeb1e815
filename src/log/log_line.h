#pragma once
// One line of "service.log": "YYYY-MM-DD HH:MM:SS", one space, the message
// unchanged (line breaks inside it stay), CR LF. Pure.

#include <string>
#include <string_view>

namespace logging {

struct LocalTime {
  int year = 0;
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;
  int second = 0;
};

std::string FormatTimestamp(const LocalTime& time);
std::string MakeLine(const LocalTime& time, std::string_view message);

// The wall-clock time now, in the machine's time zone.
LocalTime LocalNow();

}  // namespace logging
