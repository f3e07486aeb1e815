/*
 * Checks the timestamp format and line layout of the logging helpers, plus a rough sanity check of
 * LocalNow.
 */
#include "log/log_line.h"

#include <gtest/gtest.h>

namespace logging {
namespace {

TEST(LogLineTest, StampIsZeroPaddedAndLineEndsInCrLf) {
  // Each field is zero-padded to a fixed width, giving 19 characters in all.
  EXPECT_EQ(FormatTimestamp({2024, 3, 5, 7, 8, 9}), "2024-03-05 07:08:09");
  EXPECT_EQ(MakeLine({2024, 12, 31, 23, 59, 58}, "Dienst gestartet"), "2024-12-31 23:59:58 Dienst gestartet\r\n");
}

TEST(LogLineTest, MessageIsKeptUnchanged) {
  // Newlines and spaces in the message are kept as they are; only a single space after the stamp
  // and a CR LF at the end are added.
  EXPECT_EQ(MakeLine({2024, 1, 2, 3, 4, 5}, " a\nb "), "2024-01-02 03:04:05  a\nb \r\n");
  EXPECT_EQ(MakeLine({2024, 1, 2, 3, 4, 5}, ""), "2024-01-02 03:04:05 \r\n");
}

TEST(LogLineTest, LocalNowIsAPlausibleCalendarTime) {
  const LocalTime now = LocalNow();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  EXPECT_LE(now.hour, 23);
  EXPECT_LE(now.minute, 59);
  // The upper bound of 60 allows for a leap second.
  EXPECT_LE(now.second, 60);
}

}  // namespace
}  // namespace logging
