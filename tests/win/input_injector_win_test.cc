// Real SendInput under the desktop of the test: the pointer, typed text in a
// focused EDIT and the key-ups of "release" as a low-level hook sees them.

#include "win/input_injector_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace win {
namespace {

// Pumps this thread's messages until `done` holds or a generous deadline
// passes; true when `done` held.
bool PumpUntil(const std::function<bool()>& done) {
  // The deadline bounds every wait, so a condition that never comes true makes the caller fail
  // instead of hanging the run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    // Draining the queue lets focus, key and char messages reach their windows; TranslateMessage
    // is what turns WM_KEYDOWN into the WM_CHAR that the EDIT types from.
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  return true;
}

// X and Y are frame pixels; the injector maps them onto the screen through the frameRect hook.
core::Input MouseMove(std::int64_t x, std::int64_t y) {
  core::Input event;
  event.T = "m";
  event.A = "move";
  event.X = x;
  event.Y = y;
  return event;
}

// Only frameRect differs between tests; the other hooks and both options are left empty or false.
InputInjector MakeInjector(std::function<core::ScreenRect()> frameRect) {
  return InputInjector({.frameRect = std::move(frameRect), .desktopName = {}, .log = {}},
                       {.agentMode = false, .secureMode = false, .firstInputLogged = nullptr});
}

TEST(InputInjectorWin, AbsoluteMoveIsSeenByGetCursorPos) {
  // The frame is the whole virtual desktop, so frame pixel (x, y) should land at screen (desk.x +
  // x, desk.y + y); desk.x and desk.y can be negative.
  const core::ScreenRect desk = VirtualDesktopRect();
  ASSERT_GE(desk.w, 2);
  InputInjector injector = MakeInjector([desk] { return desk; });
  struct Case {
    std::int64_t x, y;
  };
  // An interior point, both corners and an off-centre point; on a 1920x1080 desktop the far corner
  // is (1919, 1079).
  for (const Case& c : {Case{100, 200}, Case{0, 0}, Case{desk.w - 1, desk.h - 1}, Case{desk.w / 2, desk.h / 3}}) {
    injector.Inject(MouseMove(c.x, c.y));
    POINT pos{};
    ASSERT_TRUE(::GetCursorPos(&pos));
    // A tolerance of one pixel allows for rounding while frame coordinates are converted for
    // SendInput.
    EXPECT_NEAR(pos.x, desk.x + c.x, 1) << c.x << "," << c.y;
    EXPECT_NEAR(pos.y, desk.y + c.y, 1) << c.x << "," << c.y;
  }
}

TEST(InputInjectorWin, FrameOfOnePartOfTheDesktopIsShiftedOntoIt) {
  // As when the captured output is the right half of a two-monitor desktop.
  const core::ScreenRect desk = VirtualDesktopRect();
  // With desk.x 0 and width 3840, rightHalf starts at 1920, so frame pixel (10, 20) must land at
  // screen x 1930.
  const core::ScreenRect rightHalf{desk.x + desk.w / 2, desk.y, desk.w / 2, desk.h};
  InputInjector injector = MakeInjector([rightHalf] { return rightHalf; });
  injector.Inject(MouseMove(10, 20));
  POINT pos{};
  ASSERT_TRUE(::GetCursorPos(&pos));
  EXPECT_NEAR(pos.x, rightHalf.x + 10, 1);
  EXPECT_NEAR(pos.y, rightHalf.y + 20, 1);
}

TEST(InputInjectorWin, MouseBeforeFirstCaptureLeavesPointer) {
  ASSERT_TRUE(::SetCursorPos(30, 40));
  // An empty rectangle means no frame has been captured yet; the move must then be dropped, so the
  // pointer stays exactly at (30, 40) and EXPECT_EQ replaces EXPECT_NEAR.
  InputInjector injector = MakeInjector([] { return core::ScreenRect{}; });
  injector.Inject(MouseMove(500, 500));
  POINT pos{};
  ASSERT_TRUE(::GetCursorPos(&pos));
  EXPECT_EQ(pos.x, 30);
  EXPECT_EQ(pos.y, 40);
}

// A visible top-level window holding a multi-line EDIT with the focus.
class FocusedEdit {
 public:
  FocusedEdit() {
    WNDCLASSW cls{};
    cls.lpfnWndProc = &::DefWindowProcW;
    cls.hInstance = ::GetModuleHandleW(nullptr);
    cls.lpszClassName = L"VelmoraInputTestWindow";
    ::RegisterClassW(&cls);  // fails harmlessly when already registered
    top_ = ::CreateWindowExW(WS_EX_TOPMOST, cls.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 50, 50, 400, 300, nullptr,
                             nullptr, cls.hInstance, nullptr);
    edit_ = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, 0, 0, 400, 300,
                              top_, nullptr, cls.hInstance, nullptr);
    ::SetForegroundWindow(top_);
    ::SetFocus(edit_);
    // Focus arrives through messages, so the constructor pumps until the EDIT has it; on timeout
    // focused() is false and the test stops at its ASSERT.
    PumpUntil([this] { return ::GetFocus() == edit_; });
  }
  ~FocusedEdit() {
    if (top_) ::DestroyWindow(top_);
  }
  FocusedEdit(const FocusedEdit&) = delete;
  FocusedEdit& operator=(const FocusedEdit&) = delete;

  bool focused() const { return edit_ != nullptr && ::GetFocus() == edit_; }
  std::wstring Text() const {
    // One extra unit leaves room for the terminating null; resizing to the count that
    // GetWindowTextW returns drops it again.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(edit_)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(edit_, text.data(), static_cast<int>(text.size()))));
    return text;
  }

 private:
  HWND top_ = nullptr;
  HWND edit_ = nullptr;
};

TEST(InputInjectorWin, TypedTextAndKeysReachFocusedEdit) {
  FocusedEdit edit;
  ASSERT_TRUE(edit.focused());
  InputInjector injector = MakeInjector([] { return core::ScreenRect{}; });

  core::Input text;
  text.T = "text";
  // "Grüße € 中 😀", CR LF, "x"
  text.S = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80\r\nx";
  injector.Inject(text);
  core::Input key;
  key.T = "k";
  key.Key = "y";
  key.Code = "KeyY";
  key.Down = true;
  injector.Inject(key);
  key.Down = false;  // plain key-ups type nothing
  injector.Inject(key);

  // The four-byte UTF-8 character becomes a surrogate pair, two UTF-16 units, in this wide string.
  const std::wstring expected = L"Gr\u00FC\u00DFe \u20AC \u4E2D \U0001F600\r\nxy";
  // Injected input is handled asynchronously, so the text is polled while pumping; the EXPECT_EQ
  // below prints the difference when the wait times out.
  EXPECT_TRUE(PumpUntil([&] { return edit.Text() == expected; }));
  EXPECT_EQ(edit.Text(), expected);
}

// Records what reaches the low-level keyboard hook of this thread.
class KeyboardHook {
 public:
  struct Key {
    DWORD vk;
    DWORD flags;
    bool operator==(const Key&) const = default;
  };

  KeyboardHook() {
    // The static hook procedure has no user pointer, so it finds the live instance through
    // current_; only one hook object may exist at a time.
    current_ = this;
    // Thread id 0 makes this a desktop-wide low-level hook, whose callbacks run on this thread
    // only while it pumps messages.
    hook_ = ::SetWindowsHookExW(WH_KEYBOARD_LL, &Proc, ::GetModuleHandleW(nullptr), 0);
  }
  ~KeyboardHook() {
    if (hook_) ::UnhookWindowsHookEx(hook_);
    current_ = nullptr;
  }
  KeyboardHook(const KeyboardHook&) = delete;
  KeyboardHook& operator=(const KeyboardHook&) = delete;

  bool ok() const { return hook_ != nullptr; }
  std::vector<Key> keys;

 private:
  static LRESULT CALLBACK Proc(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION && current_) {
      const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lp);
      // Only the extended, up and injected bits are kept, so other flag bits cannot break the
      // comparison.
      current_->keys.push_back({info->vkCode, info->flags & (LLKHF_EXTENDED | LLKHF_UP | LLKHF_INJECTED)});
    }
    return ::CallNextHookEx(nullptr, code, wp, lp);
  }

  static inline KeyboardHook* current_ = nullptr;
  HHOOK hook_ = nullptr;
};

TEST(InputInjectorWin, ReleaseSendsEightKeyUps) {
  KeyboardHook hook;
  ASSERT_TRUE(hook.ok());
  InputInjector injector = MakeInjector([] { return core::ScreenRect{}; });
  core::Input release;
  release.T = "release";
  injector.Inject(release);
  // Hook calls arrive only during pumping; after eight keys or the deadline, the comparison shows
  // whatever did arrive.
  PumpUntil([&] { return hook.keys.size() >= 8; });

  constexpr DWORD kUp = LLKHF_UP | LLKHF_INJECTED;
  // Right Ctrl, right Alt and both Windows keys are extended keys, so their key-ups carry
  // LLKHF_EXTENDED as well.
  constexpr DWORD kUpExt = kUp | LLKHF_EXTENDED;
  using Key = KeyboardHook::Key;
  EXPECT_EQ(hook.keys, (std::vector<Key>{{VK_LSHIFT, kUp}, {VK_RSHIFT, kUp}, {VK_LCONTROL, kUp},
                                         {VK_RCONTROL, kUpExt}, {VK_LMENU, kUp}, {VK_RMENU, kUpExt},
                                         {VK_LWIN, kUpExt}, {VK_RWIN, kUpExt}}));
}

}  // namespace
}  // namespace win
