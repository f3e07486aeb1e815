/*
 * Converts text between UTF-8 and the UTF-16 that the wide Windows calls take, and wraps window
 * text, child-control creation and font creation. A form is built by calling control once for each
 * template, using a Fonts set from makeFonts. Each control's font is picked by the template's
 * FontKind, and its place and its font size are scaled by the same display factor.
 */
#include "ui/controls_win.h"

#include <array>

#include "base/wide_text_win.h"

namespace ui {

std::wstring u16(std::string_view text, bool* ok) {
  // A NUL inside `text` would end the wide string early at the Windows call, so such text is
  // refused as a whole rather than shortened.
  const bool has_nul = text.find('\0') != std::string_view::npos;
  if (ok != nullptr) *ok = !has_nul;
  return has_nul ? std::wstring() : base::WideFromUtf8(text);
}

std::string utf8(std::wstring_view text) { return base::Utf8FromWide(text); }

void setText(HWND window, std::string_view text) {
  bool ok = false;
  const std::wstring wide = u16(text, &ok);
  ::SetWindowTextW(window, ok ? wide.c_str() : nullptr);
}

std::wstring getText(HWND window) {
  std::array<wchar_t, 256> buffer{};
  // The buffer holds 255 units plus the NUL. A return of zero or less, for an empty text or a
  // failed call, yields an empty string.
  const int n = ::GetWindowTextW(window, buffer.data(), static_cast<int>(buffer.size()));
  return std::wstring(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

HWND control(HWND parent, const ControlTemplate& item, const Fonts& fonts, double scale) {
  const Rect r = scaledRect(item, scale);
  const std::wstring cls = u16(item.className);
  const std::wstring text = u16(item.text);
  // The control ID goes in the menu parameter, which names a child window's ID, and the instance
  // handle is taken from the parent.
  HWND hwnd = ::CreateWindowExW(0, cls.c_str(), text.c_str(), kChildVisible | item.style, r.x, r.y, r.w, r.h, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)),
                                reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
  ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fonts.of(item.font)), TRUE);
  return hwnd;
}

HFONT font(int points, bool bold, double scale) {
  return ::CreateFontW(fontHeight(points, scale), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, L"Segoe UI");
}

Fonts makeFonts(double scale) {
  return {font(fontPoints(FontKind::kNormal), false, scale), font(fontPoints(FontKind::kBold), true, scale),
          font(fontPoints(FontKind::kBig), true, scale)};
}

}  // namespace ui
