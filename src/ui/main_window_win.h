#pragma once
// The window's state and its operations: the two forms, the refresh in both
// views, the setup, and the window procedure. Everything here runs on the
// main thread; the client's threads reach the window only through the
// status callback, which posts WM_APP+1.

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <vector>

#include "records/config.h"
#include "records/status.h"
#include "ui/controls_win.h"
#include "ui/form_layout.h"
#include "ui/main_form_view.h"
#include "ui/shell_win.h"

namespace core {
class Client;
}

namespace ui {

inline constexpr UINT kStatusChanged = WM_APP + 1;
inline constexpr UINT kTrayCallback = WM_APP + 2;
inline constexpr UINT kShowRequest = WM_APP + 3;
inline constexpr wchar_t kClassName[] = L"KorvelTessaronClient";

struct WindowState {
  std::atomic<HWND> mainWindow{nullptr};  // also read by the status callback
  double scale = 1.0;
  bool serviceView = false;
  bool ownConfig = false;
  bool setupShown = false;
  bool serviceInstalled = false;
  bool lastInSession = false;
  AgentRecord lastService;
  core::Client* client = nullptr;  // the process client; lives until the process ends
  std::map<Role, HWND> handles;
  std::vector<HWND> setupControls;
  TrayIcon tray;
  std::filesystem::path userDataDir;
};

WindowState& state();

// Makes the process client (platform, injector, client) for the user data
// directory; not started.
core::Client* makeProcessClient(const core::Config& config);
// Starts the client's Run on a thread of its own (never joined).
void startClient(core::Client* client);
// The status callback handed to the client.
void statusCallback(const core::Status& status);

void buildMainControls(const Fonts& fonts);
void buildSetupControls(const Fonts& fonts);
void refreshUI();
void refreshFromService();
void updateSvcSection();
void doSetup();
void showMain();
LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace ui
