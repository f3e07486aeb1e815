#include "base/trusted_owner.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(TrustedOwnerTest, SystemAdministratorsAndTheCallersOwnDefaultOwnerOnly) {
  struct Case {
    const char* owner;
    const char* caller;  // the caller's default owner
    bool trusted;
  };
  constexpr const char* kUser = "S-1-5-21-1004336348-1177238915-682003330-1001";
  constexpr const char* kOtherUser = "S-1-5-21-1004336348-1177238915-682003330-1002";
  const Case cases[] = {
      // The service (SYSTEM) and an elevated installer (default owner Administrators).
      {"S-1-5-18", "S-1-5-18", true},
      {"S-1-5-32-544", "S-1-5-18", true},
      {kUser, "S-1-5-18", false},
      {kUser, "S-1-5-32-544", false},
      {"S-1-5-11", "S-1-5-32-544", false},  // authenticated users
      {"S-1-1-0", "S-1-5-18", false},       // everyone
      {"S-1-5-32-545", "S-1-5-18", false},  // users
      // A plain user's window or agent: its own objects too, never another user's.
      {kUser, kUser, true},
      {kOtherUser, kUser, false},
      {"S-1-5-18", kUser, true},
      // No owner, or an unknown caller.
      {"", kUser, false},
      {"", "", false},
      {kUser, "", false},
      // Prefixes and near misses are different SIDs.
      {"S-1-5-180", "S-1-5-18", false},
      {"S-1-5-32-5440", "", false},
      {"s-1-5-18", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrustedObjectOwner(c.owner, c.caller), c.trusted) << c.owner << " / " << c.caller;
  }
}

}  // namespace
}  // namespace base
