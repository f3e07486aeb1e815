// velmora_desktop_helper -move [-pause=FILE] | -keys [-log=FILE]
//   -move  a window that travels along the bottom of the desktop, 25 steps
//          a second, its face changing as it goes; it stands still while
//          FILE exists
//   -keys  a window at a fixed place whose colour flips between red and
//          blue with every typed character, so that a test sees when a key
//          has arrived; every character is appended to FILE as UTF-8
#include <windows.h>

#include <cmath>
#include <cwchar>
#include <string>

namespace {

enum class Mode { kMove, kKeys };

constexpr UINT_PTR kTimerId = 1;
// A 40 ms timer gives the 25 steps a second of the move mode.
constexpr UINT kStepMs = 40;
constexpr int kMoveW = 240, kMoveH = 160;
constexpr int kKeysX = 960, kKeysY = 40, kKeysW = 280, kKeysH = 180;
// In keys mode, an even character count paints red and an odd one paints blue.
constexpr COLORREF kKeyColors[2] = {RGB(220, 30, 30), RGB(30, 60, 220)};

Mode g_mode = Mode::kMove;
int g_step = 0;
// Counts every WM_CHAR message, so each half of a surrogate pair adds one.
unsigned g_chars = 0;
std::wstring g_pauseFile;
std::wstring g_logFile;
wchar_t g_pendingHigh = 0;  // first half of a surrogate pair

// The value of "-name=" on the command line, up to the next space.
std::wstring argValue(const wchar_t* cmdLine, const wchar_t* name) {
  // Finds the first occurrence of the name anywhere on the command line. The value ends at the
  // next space, so it cannot contain one, and a missing name gives an empty string.
  if (cmdLine == nullptr) return {};
  const wchar_t* p = std::wcsstr(cmdLine, name);
  if (p == nullptr) return {};
  p += std::wcslen(name);
  const wchar_t* end = p;
  while (*end != L'\0' && *end != L' ') ++end;
  return std::wstring(p, end);
}

// Owns a file handle and closes it unless it is invalid. Copying is disabled so the handle is
// never closed twice.
class ScopedFile {
 public:
  explicit ScopedFile(HANDLE h) : h_(h) {}
  ~ScopedFile() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// A high surrogate is held back until its low half arrives, so a pair is written as one UTF-8
// character. Without a log file nothing is recorded and no pending state is kept.
void logChar(wchar_t unit) {
  if (g_logFile.empty()) return;
  wchar_t units[2];
  int n = 0;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    g_pendingHigh = unit;
    return;
  }
  // A low surrogate is joined to the held high one only if there is one; otherwise it is converted
  // alone.
  if (unit >= 0xDC00 && unit <= 0xDFFF && g_pendingHigh != 0) units[n++] = g_pendingHigh;
  // Cleared on every non-high unit, so a stale high surrogate never attaches to a later character.
  g_pendingHigh = 0;
  units[n++] = unit;
  // Eight bytes are enough, since a surrogate pair converts to at most four UTF-8 bytes.
  char utf8[8];
  const int len = WideCharToMultiByte(CP_UTF8, 0, units, n, utf8, sizeof(utf8), nullptr, nullptr);
  if (len <= 0) return;
  // The file is opened for each character in append mode, created if it is missing, and shared for
  // reading. Closing it after each write lets a test read the file while the helper runs.
  ScopedFile file(CreateFileW(g_logFile.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file.get(), utf8, static_cast<DWORD>(len), &written, nullptr);
}

class ScopedBrush {
 public:
  explicit ScopedBrush(COLORREF colour) : brush_(CreateSolidBrush(colour)) {}
  ~ScopedBrush() {
    if (brush_ != nullptr) DeleteObject(brush_);
  }
  ScopedBrush(const ScopedBrush&) = delete;
  ScopedBrush& operator=(const ScopedBrush&) = delete;
  HBRUSH get() const { return brush_; }

 private:
  HBRUSH brush_;
};

// Creates and deletes a brush on every call, so no GDI object outlives the paint.
void fill(HDC dc, const RECT& rc, COLORREF colour) {
  ScopedBrush brush(colour);
  FillRect(dc, &rc, brush.get());
}

void paintMove(HDC dc, const RECT& rc) {
  // Vertical bands whose colours shift with every step.
  const int bands = 8;
  const int width = rc.right - rc.left;
  for (int i = 0; i < bands; ++i) {
    // The colour phase moves by 6 per step and by 32 per band. At step 10, band 1 gets (60 + 32) %
    // 256 = 92, which paints RGB(92, 163, 20).
    const int phase = (g_step * 6 + i * 32) % 256;
    // Band edges come from integer division of the full width, so the bands meet without gaps and
    // the last one ends exactly at the right edge.
    const RECT band{rc.left + width * i / bands, rc.top, rc.left + width * (i + 1) / bands, rc.bottom};
    fill(dc, band, RGB(phase, 255 - phase, (phase * 3) % 256));
  }
  wchar_t text[32];
  // swprintf returns the number of characters written, which DrawTextW uses as the text length.
  const int n = swprintf(text, 32, L"Schritt %d", g_step);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  RECT textRect = rc;
  DrawTextW(dc, text, n, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void paintKeys(HDC dc, const RECT& rc) {
  fill(dc, rc, kKeyColors[g_chars % 2]);
  wchar_t text[32];
  const int n = swprintf(text, 32, L"Tasten: %u", g_chars);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  RECT textRect = rc;
  DrawTextW(dc, text, n, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void moveStep(HWND hwnd) {
  // While the pause file exists the step counter does not advance, so the window resumes from
  // where it stopped.
  if (!g_pauseFile.empty() && GetFileAttributesW(g_pauseFile.c_str()) != INVALID_FILE_ATTRIBUTES) return;
  ++g_step;
  // The path is an ellipse with x from 120 to 920 and y from 585 to 635. At 0.05 radians a step,
  // one round takes about 126 steps, roughly five seconds.
  const double a = g_step * 0.05;
  const int x = 520 + static_cast<int>(std::lround(400.0 * std::cos(a)));
  const int y = 610 + static_cast<int>(std::lround(25.0 * std::sin(a)));
  SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Invalidating without erasing works with the WM_ERASEBKGND handling below, because paintMove
  // covers the whole client area.
  InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_TIMER:
      if (wp == kTimerId) moveStep(hwnd);
      return 0;
    case WM_CHAR:
      // Every character message counts, including control characters and each surrogate half.
      logChar(static_cast<wchar_t>(wp));
      ++g_chars;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_ERASEBKGND:
      // Reporting the background as erased skips the erase; both paint functions fill the entire
      // client area themselves.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rc;
      GetClientRect(hwnd, &rc);
      if (g_mode == Mode::kKeys) paintKeys(dc, rc);
      else paintMove(dc, rc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DESTROY:
      KillTimer(hwnd, kTimerId);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR cmdLine, int) {
  // Keys mode is chosen when "-keys" appears anywhere on the command line; any other command line,
  // or none, gives move mode.
  g_mode = (cmdLine != nullptr && std::wcsstr(cmdLine, L"-keys") != nullptr) ? Mode::kKeys : Mode::kMove;
  g_pauseFile = argValue(cmdLine, L"-pause=");
  g_logFile = argValue(cmdLine, L"-log=");

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = L"VelmoraDesktopHelper";
  if (RegisterClassExW(&wc) == 0) return 1;

  const bool keys = g_mode == Mode::kKeys;
  // The move window starts at (920, 610), the same point the path gives at step 0: 520 + 400 × cos
  // 0 and 610 + 25 × sin 0.
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, keys ? L"Tasten" : L"Bewegung",
                              WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                              keys ? kKeysX : 920, keys ? kKeysY : 610, keys ? kKeysW : kMoveW,
                              keys ? kKeysH : kMoveH, nullptr, nullptr, instance, nullptr);
  if (hwnd == nullptr) return 1;
  // Always shown, whatever the starter asked for: the window is the point.
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  // Only move mode has a timer; the keys window changes only when a character arrives.
  if (!keys) SetTimer(hwnd, kTimerId, kStepMs, nullptr);

  MSG msg;
  // The loop ends on WM_QUIT, where GetMessageW returns 0, or on an error, where it returns −1.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}
