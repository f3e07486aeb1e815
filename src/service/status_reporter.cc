/*
 * Builds the status-file record from a core::Status plus the password and fixed-key hooks, logging
 * only flag transitions tracked in connected_ and inSession_.
 */
#include "service/status_reporter.h"

namespace service {

namespace {
const char* Bool(bool b) { return b ? "true" : "false"; }
}  // namespace

void AgentStatusReporter::OnStatus(const core::Status& status) {
  std::lock_guard lock(mu_);
  // Both flags start false, so a first status that is not connected logs nothing.
  if (status.Connected != connected_) {
    connected_ = status.Connected;
    // "Agent: Verbindung=%v als ID %s %s": the spaces stay when the texts are empty.
    if (hooks_.log) {
      hooks_.log(std::string("Agent: Verbindung=") + Bool(status.Connected) + " als ID " + status.ID + " " +
                 status.Err);
    }
  }
  if (status.InSession != inSession_) {
    inSession_ = status.InSession;
    if (hooks_.log) hooks_.log(std::string("Agent: Sitzung=") + Bool(status.InSession));
  }
  SvcStatusFile file;
  file.ID = status.ID;
  // An unset hook gives an empty password or false, and the file is still written.
  file.Password = hooks_.password ? hooks_.password() : std::string();
  file.Connected = status.Connected;
  file.InSession = status.InSession;
  file.HasFixed = hooks_.hasFixed ? hooks_.hasFixed() : false;
  file.Err = status.Err;
  if (hooks_.write) hooks_.write(file);
}

}  // namespace service
