#pragma once
// The agent's status callback: logs a change of the connection or session
// flag (each line only when that flag changed) and writes the status file on
// every call, changed or not. The client calls it from its connection task
// and, through Disconnect, from the command watcher: a lock makes the
// comparison, the log lines and the file write of one call one section.

#include <functional>
#include <mutex>
#include <string>

#include "records/status.h"
#include "service/status_file.h"

namespace service {

class AgentStatusReporter {
 public:
  struct Hooks {
    std::function<void(const std::string& line)> log;   // one finished log line
    std::function<void(const SvcStatusFile&)> write;    // writes the status file
    std::function<std::string()> password;              // the client's temporary password
    std::function<bool()> hasFixed;                     // an unattended-access key is set
  };

  explicit AgentStatusReporter(Hooks hooks) : hooks_(std::move(hooks)) {}
  AgentStatusReporter(const AgentStatusReporter&) = delete;
  AgentStatusReporter& operator=(const AgentStatusReporter&) = delete;

  // Thread-safe.
  void OnStatus(const core::Status& status);

 private:
  const Hooks hooks_;
  std::mutex mu_;
  bool connected_ = false;  // the flags last seen; guarded by mu_
  bool inSession_ = false;
};

}  // namespace service
