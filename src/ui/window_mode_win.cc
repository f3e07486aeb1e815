#include "ui/window_mode_win.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include "modes/mode_scan.h"
#include "base/system_library_win.h"
#include "config/config_files.h"
#include "config/dirs.h"
#include "log/logf.h"
#include "service/service_modes_win.h"
#include "ui/controls_win.h"
#include "ui/main_window_win.h"
#include "ui/texts.h"

namespace ui {
namespace {

static_assert(sizeof(WNDCLASSEXW) == 80);
static_assert(sizeof(ACTCTXW) == 56);
static_assert(kWindowStyle == (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
static_assert(kChildVisible == (WS_CHILD | WS_VISIBLE));

double readDisplayScale() {
  HDC dc = ::GetDC(nullptr);
  if (dc == nullptr) return 1.0;
  const int dpi = ::GetDeviceCaps(dc, LOGPIXELSX);
  ::ReleaseDC(nullptr, dc);
  return displayScale(dpi);
}

HICON classIcon() {
  HICON icon = ::ExtractIconW(::GetModuleHandleW(nullptr), L"shell32.dll", 15);
  if (reinterpret_cast<UINT_PTR>(icon) <= 1) icon = ::LoadIconW(nullptr, IDI_APPLICATION);
  return icon;
}

}  // namespace

int msgBox(const std::string& text, unsigned flags) {
  bool ok = false;
  const std::wstring wide = u16(text, &ok);
  return ::MessageBoxW(state().mainWindow.load(), ok ? wide.c_str() : nullptr, L"Velmora", flags);
}

void enableVisualStyles() {
  wchar_t system_dir[MAX_PATH] = {};
  if (::GetSystemDirectoryW(system_dir, MAX_PATH) == 0) return;
  ACTCTXW ctx{};
  ctx.cbSize = sizeof(ctx);
  ctx.dwFlags = ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID | ACTCTX_FLAG_SET_PROCESS_DEFAULT;
  ctx.lpSource = L"shell32.dll";
  ctx.lpAssemblyDirectory = system_dir;
  ctx.lpResourceName = MAKEINTRESOURCEW(124);
  HANDLE context = ::CreateActCtxW(&ctx);
  if (context != INVALID_HANDLE_VALUE && context != nullptr) {
    ULONG_PTR cookie = 0;
    ::ActivateActCtx(context, &cookie);  // for the life of the process
  }
  static const auto init =
      base::SystemFunction<decltype(&::InitCommonControlsEx)>(L"comctl32.dll", "InitCommonControlsEx");
  if (init == nullptr) return;
  INITCOMMONCONTROLSEX icc{};
  icc.dwSize = sizeof(icc);
  icc.dwICC = ICC_WIN95_CLASSES;
  init(&icc);
}

void RunWindowMode(const std::vector<std::string>& args) {
  WindowState& s = state();
  const bool startHidden = modes::StartHidden(args);

  // One window per logon session: a second start only calls the first back.
  ::CreateMutexW(nullptr, FALSE, L"Local\\KorvelTessaronClient");  // held for the life of the process
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    HWND first = ::FindWindowW(kClassName, nullptr);
    if (first != nullptr) ::PostMessageW(first, kShowRequest, 0, 0);
    return;
  }

  ::SetProcessDPIAware();
  enableVisualStyles();
  s.scale = readDisplayScale();

  s.serviceView = service::ServiceInstalled() || config::serviceDeploymentExists();
  s.userDataDir = config::UserDataDir();
  const core::Config cfg = config::loadConfig(s.userDataDir);
  s.ownConfig = !cfg.Server.empty();
  if (!s.serviceView && s.ownConfig) s.client = makeProcessClient(cfg);

  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  HICON icon = classIcon();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = wndProc;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hIconSm = icon;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kClassName;
  ::RegisterClassExW(&wc);

  const Size client = clientSize(s.scale);
  RECT outer{0, 0, client.w, client.h};
  ::AdjustWindowRectEx(&outer, kWindowStyle, FALSE, 0);
  HWND window = ::CreateWindowExW(0, kClassName, L"Velmora", kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                  outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance,
                                  nullptr);
  if (window == nullptr) return;  // a client made above is never started
  s.mainWindow.store(window);

  const Fonts fonts = makeFonts(s.scale);
  s.setupShown = !s.serviceView && !s.ownConfig;
  if (s.setupShown) {
    buildSetupControls(fonts);
  } else {
    buildMainControls(fonts);
  }
  s.tray.Add(window, icon);
  refreshUI();
  if (!(startHidden && s.tray.Present())) ::ShowWindow(window, SW_SHOWNORMAL);
  ::SetTimer(window, 1, 1000, nullptr);

  if (s.serviceView) {
    logging::Logf(text::kLogServiceView);
  } else if (s.ownConfig) {
    logging::Logf(text::kLogOwnConnection);
    startClient(s.client);
  }

  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (::IsDialogMessageW(window, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  // The connection task and a pending disconnect end with the process: no
  // goodbye to the server and no waiting on a stalled write.
  ::ExitProcess(0);
}

}  // namespace ui
