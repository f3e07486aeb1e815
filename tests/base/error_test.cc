/*
 * Checks that a default Error means success and converts to false, that a kind such as timeout
 * converts to true, and that Result holds either a value or an Error.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(ErrorTest, EmptyErrorIsSuccessAndResultCarriesEither) {
  EXPECT_TRUE(Error().ok());
  EXPECT_FALSE(static_cast<bool>(Error()));
  Error timeout = Error::Timeout("i/o timeout");
  EXPECT_TRUE(static_cast<bool>(timeout));
  EXPECT_EQ(timeout.kind(), ErrorKind::kTimeout);

  Result<int> value = 7;
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, 7);
  Result<int> failed = Error("kaputt");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "kaputt");
}

}  // namespace
}  // namespace base
