#pragma once
// A borderless top-most window of known colours for capture tests: the left
// half red, the right half blue, painted on every WM_PAINT.

#include <windows.h>

namespace win::testing {

class PaintedWindow {
 public:
  PaintedWindow(int x, int y, int w, int h) {
    WNDCLASSW cls = {};
    cls.lpfnWndProc = &Proc;
    cls.hInstance = ::GetModuleHandleW(nullptr);
    cls.lpszClassName = L"VelmoraCaptureTestWindow";
    cls.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    ::RegisterClassW(&cls);  // fails harmlessly when already registered
    hwnd_ = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, cls.lpszClassName, L"", WS_POPUP | WS_VISIBLE, x, y,
                              w, h, nullptr, nullptr, cls.hInstance, nullptr);
    ::SetWindowPos(hwnd_, HWND_TOPMOST, x, y, w, h, SWP_SHOWWINDOW);
    ::UpdateWindow(hwnd_);
    Pump();
  }
  ~PaintedWindow() {
    if (hwnd_) ::DestroyWindow(hwnd_);
    Pump();
  }
  PaintedWindow(const PaintedWindow&) = delete;
  PaintedWindow& operator=(const PaintedWindow&) = delete;

  bool ok() const { return hwnd_ != nullptr; }

  // Lets the window paint itself (the X server needs a moment too).
  static void Pump() {
    for (int round = 0; round < 20; ++round) {
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
      ::Sleep(10);
    }
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(hwnd, &ps);
      RECT rc;
      ::GetClientRect(hwnd, &rc);
      RECT left = rc, right = rc;
      left.right = right.left = rc.right / 2;
      HBRUSH red = ::CreateSolidBrush(RGB(255, 0, 0));
      HBRUSH blue = ::CreateSolidBrush(RGB(0, 0, 255));
      ::FillRect(dc, &left, red);
      ::FillRect(dc, &right, blue);
      ::DeleteObject(red);
      ::DeleteObject(blue);
      ::EndPaint(hwnd, &ps);
      return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
  }

  HWND hwnd_ = nullptr;
};

}  // namespace win::testing
