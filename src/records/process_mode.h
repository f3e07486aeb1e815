#pragma once
// The process-wide mode flags. Set once by the program's start (service or
// agent start-up) before any thread that reads them exists; read-only after
// that, so reading needs no lock.

#include <string>
#include <utility>

namespace core {

struct ProcessMode {
  bool agent = false;    // runs as the session agent; the capture and input side log only then
  bool secure = false;   // agent started with "-secure" (by the service)
  bool follow = false;   // "-follow": the worker follows the input desktop
  bool service = false;  // runs as the Windows service
  std::string startDesktop;  // "-desk=" value, empty when not given
};

namespace detail {
inline ProcessMode& processModeStorage() {
  static ProcessMode mode;
  return mode;
}
}  // namespace detail

inline const ProcessMode& processMode() { return detail::processModeStorage(); }

// Only at start, before other threads run.
inline void setProcessMode(ProcessMode mode) { detail::processModeStorage() = std::move(mode); }

}  // namespace core
