#pragma once
// Tests that cannot run here say so in one of two ways:
//
//   VELMORA_CANNOT_RUN(reason): a prerequisite is missing (the test relay, a
//     TLS peer). A skip on a developer's machine; a failure under CI=true, so
//     a whole flow cannot drop out of CI unseen.
//   VELMORA_NOT_ON_THIS_PLATFORM(reason): what the test shows does not exist
//     here (Wine keeps no owners, its appends are not atomic). A skip
//     everywhere, marked so that it passes under CI=true too.
//
// Under CI=true every other skip fails the run (test_main.cc).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace testsupport {

inline constexpr char kNotOnThisPlatform[] = "not on this platform: ";

// CI=true (or 1), as CI systems set it.
inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr) return false;
  const std::string_view value(ci);
  return value == "true" || value == "TRUE" || value == "True" || value == "1";
}

}  // namespace testsupport

#define VELMORA_CANNOT_RUN(reason)                                               \
  do {                                                                          \
    if (::testsupport::UnderCi()) {                                             \
      GTEST_FAIL() << "cannot run, and CI=true: " << (reason);                  \
    } else {                                                                    \
      GTEST_SKIP() << (reason);                                                 \
    }                                                                           \
  } while (false)

#define VELMORA_NOT_ON_THIS_PLATFORM(reason) GTEST_SKIP() << ::testsupport::kNotOnThisPlatform << (reason)
