// "-agent": the device client in the console session, started by the
// service's supervisor (or by hand). It tells the window what it does through
// the status file and takes the window's disconnect through the command file.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "config/config_files.h"
#include "config/dirs.h"
#include "config/file_io.h"
#include "config/security_win.h"
#include "config/state_recovery.h"
#include "core/client.h"
#include "core/log_hook.h"
#include "log/logf.h"
#include "records/process_mode.h"
#include "service/agent_args.h"
#include "service/command_watcher.h"
#include "service/service_modes_win.h"
#include "service/status_file.h"
#include "service/status_reporter.h"
#include "win/dpi_awareness_win.h"
#include "win/input_injector_win.h"
#include "win/named_events_win.h"
#include "win/win_platform_win.h"

namespace service {
namespace {

void LogLine(const std::string& line) { logging::Logf("%s", line); }

}  // namespace

void RunAgent(const std::vector<std::string>& args) {
  const core::ProcessMode mode = AgentProcessMode(args);
  core::setProcessMode(mode);
  // Frames are physical pixels; cursor and metrics must be too.
  win::EnablePerMonitorDpiAwareness();
  core::SetLogf([](std::string_view format, std::span<const logging::Arg> list) { logging::LogfArgs(format, list); });

  win::SetEventLog(&LogLine);
  // Whoever controls what this process reads controls the machine: every
  // file it reads must be SYSTEM's, the administrators' or its own account's
  // (an agent started with a user's token), and is judged on the handle it
  // is read from.
  config::TrustOnlyPrivilegedOwners();
  config::SetFileRefusalLog([](const std::string& line) { LogLine("Agent: " + line); });
  win::watchQuitSignal(&LogLine);

  const std::filesystem::path dir = config::programDataDir();
  const core::Config cfg = config::loadConfig(config::ProgramDir(), dir);
  if (cfg.Server.empty()) {
    logging::Logf("Agent: keine Konfiguration gefunden");
    return;
  }
  // Everything below lives until the process ends.
  auto platform = std::make_unique<win::WinPlatform>(win::WinPlatform::ProcessOptions(&LogLine));
  win::WinPlatform* plat = platform.get();
  auto injector = std::make_unique<win::InputInjector>(win::InputInjector::Hooks{
      [plat] { return plat->FrameRect(); }, [plat] { return plat->CurrentDesktopName(); }, &LogLine});
  plat->SetInjector([inj = injector.get()](const core::Input& event) { inj->Inject(event); });

  // A broken "state.json" is kept aside, never written over: the server
  // knows this device only with the key in it.
  const config::LoadedState loaded = config::loadStateKeepingBroken(dir);
  for (const std::string& line : loaded.log) logging::Logf("Agent: %s", line);
  std::atomic<core::Client*> process_client{nullptr};
  AgentStatusReporter reporter({
      &LogLine,
      [dir](const SvcStatusFile& file) { WriteStatusFile(dir, file); },
      [&process_client] {
        core::Client* client = process_client.load();
        return client != nullptr ? client->Password() : std::string();
      },
      [&process_client] {
        core::Client* client = process_client.load();
        return client != nullptr && client->HasFixed();
      },
  });
  core::Client client(
      cfg, *plat, config::stateSaver(dir, loaded), loaded.state,
      [&reporter](const core::Status& s) { reporter.OnStatus(s); });
  process_client.store(&client);

  SvcStatusFile first;
  first.ID = client.Status().ID;
  first.Password = client.Password();
  first.HasFixed = client.HasFixed();
  WriteStatusFile(dir, first);

  // Its stop signal is the thread's own; the agent never gives it.
  std::jthread watcher([&client, dir](std::stop_token stop) {
    watchCommandFile(stop, dir, [&client] { client.Disconnect(); });
  });

  logging::Logf("Agent gestartet (secure=%v, Desktop=%q)", mode.secure, mode.startDesktop);
  client.Run();  // does not return
}

}  // namespace service
