#pragma once
// The executable's non-window modes and the service checks the window needs.
// Texts are UTF-8.

#include <string>
#include <vector>

namespace service {

// "-agent": the agent's whole life. Returns only when no configuration is
// found. `args` are the arguments after the program's own name.
void RunAgent(const std::vector<std::string>& args);
// "-service": returns when the service has stopped, or at once when the
// process was not started by the service control manager.
void ServiceRun();
// "-install-service" / "-uninstall-service": the text for the result box.
std::string InstallService();
std::string UninstallService();
// The service runs or is installed.
bool ServiceInstalled();

}  // namespace service
