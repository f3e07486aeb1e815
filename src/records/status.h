#pragma once

#include <string>

namespace core {

// What the user interface shows; delivered by the client's status callback.
struct Status {
  bool Connected = false;  // a "welcome" arrived on the current connection
  std::string ID;
  bool InSession = false;
  std::string Operator;
  std::string Err;  // why the last connection ended

  bool operator==(const Status&) const = default;
};

}  // namespace core
