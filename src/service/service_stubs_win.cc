// Placeholders until the service, its supervisor and its installer land.
#include "service/service_modes_win.h"

namespace service {

void ServiceRun() {}
std::string InstallService() { return {}; }
std::string UninstallService() { return {}; }
bool ServiceInstalled() { return false; }

}  // namespace service
