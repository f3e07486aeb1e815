/*
 * Runs the main window. wndProc routes button commands, the timer and posted status messages into
 * refreshUI, which builds a MainFormView from either the process client or the service's status
 * file. That view is then applied to the controls, which are found by role. All of this shares one
 * WindowState, made on first use and never freed. While setupShown is set, refreshes do nothing;
 * doSetup replaces the setup controls with the main form and starts the client. Disconnects run on
 * an OffThread, so the window thread never waits on them.
 */
#include "ui/main_window_win.h"

#include <string>
#include <thread>

#include "config/config_files.h"
#include "config/dirs.h"
#include "config/state_recovery.h"
#include "core/client.h"
#include "log/logf.h"
#include "service/service_modes_win.h"
#include "service/status_file.h"
#include "ui/off_thread.h"
#include "ui/shell_values.h"
#include "ui/texts.h"
#include "ui/window_mode_win.h"
#include "win/input_injector_win.h"
#include "win/win_platform_win.h"

namespace ui {
namespace {

// The disconnect runs here, never on the window's thread. Never destroyed:
// a disconnect stuck behind a stalled write must not hold up the end of the
// process.
OffThread& disconnects() {
  static OffThread* runner = new OffThread();
  return *runner;
}

HWND handle(Role role) {
  // A role that has not been built yet gives nullptr.
  const auto it = state().handles.find(role);
  return it == state().handles.end() ? nullptr : it->second;
}

// The refresh runs every second: setting an edit field's text again would
// drop the user's selection while they copy the ID or the password.
void setTextIfChanged(HWND window, const std::string& text) {
  if (utf8(getText(window)) != text) setText(window, text);
}

void apply(const MainFormView& view) {
  setTextIfChanged(handle(Role::kIdField), view.idField);
  setTextIfChanged(handle(Role::kPasswordField), view.passwordField);
  // The status line is a static control with no selection, so it is always rewritten.
  setText(handle(Role::kStatusLine), view.statusLine);
  ::EnableWindow(handle(Role::kDisconnectButton), view.disconnectEnabled ? TRUE : FALSE);
  if (view.unattendedText) setText(handle(Role::kUnattendedText), *view.unattendedText);
  // Repainting makes WM_CTLCOLORSTATIC run again, so the line takes the colour of the new state.
  if (view.invalidateStatusLine) ::InvalidateRect(handle(Role::kStatusLine), nullptr, TRUE);
}

void onDisconnect() {
  WindowState& s = state();
  if (s.serviceView) {
    // The agent acts on it within about a second; nothing checks that it runs.
    const std::filesystem::path dir = config::programDataDir();
    std::error_code ec;
    // The error code keeps a failure from throwing, and the command file is written in any case.
    std::filesystem::create_directories(dir, ec);
    service::WriteDisconnectCommand(dir);
    return;
  }
  if (s.client == nullptr) return;
  // Grey at once; the refresh after the disconnect shows the result.
  ::EnableWindow(handle(Role::kDisconnectButton), FALSE);
  // The pointer is copied into the job; the client is never destroyed, so it outlives the job.
  core::Client* client = s.client;
  disconnects().Post([client] { client->Disconnect(); },
                     [] {
                       // This runs on the runner's thread, so it only posts kStatusChanged. By the
                       // time the window thread refreshes, Busy is false and the button follows
                       // the session again.
                       HWND window = state().mainWindow.load();
                       if (window != nullptr) ::PostMessageW(window, kStatusChanged, 0, 0);
                     });
}

void onCommand(int id) {
  WindowState& s = state();
  switch (id) {
    case kIdDisconnect:
      onDisconnect();
      break;
    case kIdAutostart:
      // For an auto check box the check already shows the new state when the command arrives, and
      // that state is applied as is.
      setAutostart(::SendMessageW(handle(Role::kAutostartBox), BM_GETCHECK, 0, 0) == BST_CHECKED);
      break;
    // Destroying the window leads to WM_DESTROY, which removes the tray icon and ends the message
    // loop.
    case kIdQuit:
      ::DestroyWindow(s.mainWindow.load());
      break;
    case kIdMinimise:
      ::ShowWindow(s.mainWindow.load(), SW_MINIMIZE);
      break;
    case kIdService:
      // A new elevated process installs or removes the service; only removal asks first.
      if (!service::ServiceInstalled()) {
        relaunchElevated(L"-install-service");
      } else if (msgBox(text::kServiceRemoveQuestion, MB_YESNO | MB_ICONQUESTION) == IDYES) {
        relaunchElevated(L"-uninstall-service");
      }
      break;
    case kIdSetup:
      doSetup();
      break;
    default:
      break;
  }
}

LRESULT statusLineColour(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowState& s = state();
  HWND line = handle(Role::kStatusLine);
  // Every static control's colour message arrives here, and all of them except the status line get
  // default processing.
  if (line == nullptr || reinterpret_cast<HWND>(lParam) != line) return ::DefWindowProcW(window, message, wParam, lParam);
  bool inSession = false;
  bool connected = false;
  if (s.serviceView) {
    inSession = s.lastService.InSession;
    connected = s.lastService.Connected;
  } else if (s.client != nullptr) {
    // In the own view, the client's status is read anew for each paint.
    const core::Status status = s.client->Status();
    inSession = status.InSession;
    connected = status.Connected;
  }
  const auto colour = ui::statusLineColour(s.serviceView || s.client != nullptr, inSession, connected);
  if (!colour) return ::DefWindowProcW(window, message, wParam, lParam);
  HDC dc = reinterpret_cast<HDC>(wParam);
  ::SetTextColor(dc, *colour);
  ::SetBkMode(dc, TRANSPARENT);
  // The button-face brush fills the background, and transparent mode keeps it behind the coloured
  // text.
  return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
}

}  // namespace

WindowState& state() {
  static WindowState* s = new WindowState();
  return *s;
}

core::Client* makeProcessClient(const core::Config& config) {
  const std::filesystem::path dir = state().userDataDir;
  auto* platform = new win::WinPlatform(win::WinPlatform::ProcessOptions({}));
  auto* injector = new win::InputInjector(win::InputInjector::Hooks{
      [platform] { return platform->FrameRect(); },
      [platform] { return platform->CurrentDesktopName(); },
      {}});
  // The injector asks the platform for its frame and desktop, and the platform hands input to the
  // injector, so this link can only be made once both exist. None of the three objects is ever
  // freed.
  platform->SetInjector([injector](const core::Input& event) { injector->Inject(event); });
  // A broken "state.json" is kept aside, never written over: the server
  // knows this device only with the key in it.
  const config::LoadedState loaded = config::loadStateKeepingBroken(dir);
  // Messages from loading the state go to the log with a window prefix.
  for (const std::string& line : loaded.log) logging::Logf("Fenster: %s", line);
  // The saver writes to the same directory the state came from, and statusCallback is how the
  // client later wakes the window.
  return new core::Client(config, *platform, config::stateSaver(dir, loaded), loaded.state, statusCallback);
}

void startClient(core::Client* client) { std::thread([client] { client->Run(); }).detach(); }

void statusCallback(const core::Status&) {
  HWND window = state().mainWindow.load();
  // This runs on the client's threads. Only the atomic handle is read and a message is posted, so
  // no other window state is touched here.
  if (window != nullptr) ::PostMessageW(window, kStatusChanged, 0, 0);
}

void buildMainControls(const Fonts& fonts) {
  WindowState& s = state();
  for (const ControlTemplate& item : kMainForm) {
    HWND hwnd = control(s.mainWindow.load(), item, fonts, s.scale);
    if (item.role != Role::kNone) s.handles[item.role] = hwnd;
    // The disconnect button starts grey, and a refresh enables it during a session.
    if (item.role == Role::kDisconnectButton) ::EnableWindow(hwnd, FALSE);
  }
  if (autostartEnabled()) {
    setAutostart(true);  // points the entry at this executable
    ::SendMessageW(handle(Role::kAutostartBox), BM_SETCHECK, BST_CHECKED, 0);
  }
}

void buildSetupControls(const Fonts& fonts) {
  WindowState& s = state();
  s.setupControls.clear();
  for (const ControlTemplate& item : kSetupForm) {
    HWND hwnd = control(s.mainWindow.load(), item, fonts, s.scale);
    if (item.role != Role::kNone) s.handles[item.role] = hwnd;
    // Every handle is kept, labels included, so doSetup can destroy the whole setup form.
    s.setupControls.push_back(hwnd);
  }
}

void refreshUI() {
  WindowState& s = state();
  if (s.setupShown) return;
  if (s.serviceView) {
    refreshFromService();
    return;
  }
  if (s.client == nullptr) {
    apply(missingConfigView());
    return;
  }
  const core::Status status = s.client->Status();
  const MainFormView view =
      ownView(status, s.client->Password(), s.client->HasFixed(), s.lastInSession, s.tray.Present(),
              disconnects().Busy());
  apply(view);
  if (view.showWithoutActivating) ::ShowWindow(s.mainWindow.load(), SW_SHOWNA);
  // The value is stored after the view is built, so ownView compares against the previous refresh
  // and a session start counts once.
  s.lastInSession = status.InSession;
  // The service section is rewritten on every refresh, so a change made by the elevated process
  // appears on the next one.
  updateSvcSection();
  if (view.tip) s.tray.SetTip(*view.tip);
}

void refreshFromService() {
  WindowState& s = state();
  const bool installed = service::ServiceInstalled();
  bool readable = false;
  if (installed) {
    service::SvcStatusFile file;
    readable = service::ReadStatusFile(config::programDataDir(), &file);
    // The record is stored even when the read failed, so painting uses what this read gave; when
    // the service is absent, the last record is kept.
    s.lastService = file;
  }
  apply(serviceView(installed, readable, s.lastService));
  updateSvcSection();
}

void updateSvcSection() {
  WindowState& s = state();
  s.serviceInstalled = service::ServiceInstalled();
  const ServiceSection section = serviceSection(s.serviceInstalled);
  setText(handle(Role::kServiceText), section.text);
  setText(handle(Role::kServiceButton), section.button);
}

void doSetup() {
  WindowState& s = state();
  const std::wstring server = getText(handle(Role::kServerField));
  const std::wstring code = getText(handle(Role::kCodeField));
  const std::wstring fingerprint = getText(handle(Role::kFingerprintField));
  // wchar_t is 16 bits on Windows, so the same units are viewed as char16_t without copying.
  const auto view = [](const std::wstring& w) {
    return std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size());
  };
  const auto narrow = [](const std::u16string& w) {
    return utf8(std::wstring_view(reinterpret_cast<const wchar_t*>(w.data()), w.size()));
  };
  const SetupInput input = setupInput(view(server), view(code), view(fingerprint));
  // On a warning the setup form stays as it is, so the user can correct the input.
  if (input.warning) {
    msgBox(*input.warning, MB_ICONWARNING);
    return;
  }
  const auto saved =
      config::saveClientConfig(narrow(input.server), narrow(input.code), narrow(input.fingerprint), s.userDataDir);
  // On a failed save the form also stays, and no client is made.
  if (!saved.ok()) {
    msgBox(text::kSetupNotSaved, MB_ICONERROR);
    return;
  }
  for (HWND hwnd : s.setupControls) ::DestroyWindow(hwnd);
  s.setupControls.clear();
  s.setupShown = false;
  // The configuration is read back from disk. An empty server means it could not be read, and the
  // refresh then shows the form without a client.
  const core::Config cfg = config::loadConfig(s.userDataDir);
  s.ownConfig = !cfg.Server.empty();
  // setupShown is already false, so the refreshUI below fills the new controls at once.
  buildMainControls(makeFonts(s.scale));
  if (s.ownConfig) {
    s.client = makeProcessClient(cfg);
    startClient(s.client);
  }
  refreshUI();
  msgBox(text::kSetupSaved, MB_ICONINFORMATION);
}

void showMain() {
  // SW_RESTORE shows a hidden window or brings back a minimised one before it takes the
  // foreground.
  HWND window = state().mainWindow.load();
  ::ShowWindow(window, SW_RESTORE);
  ::SetForegroundWindow(window);
}

LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowState& s = state();
  switch (message) {
    case WM_DESTROY:
      s.tray.Remove();
      ::PostQuitMessage(0);
      return 0;
    case WM_CLOSE:
      // With a tray icon, closing only hides the window; without one, the default handling
      // destroys it and the program ends.
      if (s.tray.Present()) {
        ::ShowWindow(window, SW_HIDE);
        return 0;
      }
      return ::DefWindowProcW(window, message, wParam, lParam);
    case WM_COMMAND:
      onCommand(LOWORD(wParam));
      return 0;
    case WM_TIMER:
      refreshUI();
      return 0;
    case WM_CTLCOLORSTATIC:
      return statusLineColour(window, message, wParam, lParam);
    case kStatusChanged:
      refreshUI();
      return 0;
    case kTrayCallback:
      if (trayClickShows(static_cast<std::uint32_t>(lParam))) showMain();
      return 0;
    case kShowRequest:
      showMain();
      return 0;
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace ui
