// The one executable: scans the command line and runs the mode it names.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "modes/mode_scan.h"
#include "service/service_modes_win.h"
#include "ui/window_mode_win.h"
#include "base/scoped_local_memory_win.h"
#include "base/wide_text_win.h"

namespace {

// The arguments after the program's own name, as UTF-8.
std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr) return args;
  const base::ScopedLocalMemory owned(argv);
  for (int i = 1; i < count; ++i) args.push_back(base::Utf8FromWide(argv[i]));
  return args;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Anything loaded at run time comes from System32, never from the
  // executable's folder.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);

  const std::vector<std::string> args = Arguments();
  switch (modes::ScanMode(args)) {
    case modes::Mode::kAgent:
      service::RunAgent(args);
      break;
    case modes::Mode::kService:
      service::ServiceRun();
      break;
    case modes::Mode::kInstall:
      ui::msgBox(service::InstallService(), MB_OK | MB_ICONINFORMATION);
      break;
    case modes::Mode::kUninstall:
      ui::msgBox(service::UninstallService(), MB_OK | MB_ICONINFORMATION);
      break;
    case modes::Mode::kWindow:
      ui::RunWindowMode(args);
      break;
  }
  return 0;
}
