#pragma once
// Thin wrappers of the Windows calls the forms use. Main thread only.

#include <windows.h>

#include <string>
#include <string_view>

#include "ui/form_layout.h"

namespace ui {

struct Fonts {
  HFONT normal = nullptr;
  HFONT bold = nullptr;
  HFONT big = nullptr;

  HFONT of(FontKind kind) const { return kind == FontKind::kBig ? big : kind == FontKind::kBold ? bold : normal; }
};

// UTF-16 copy of UTF-8 text; a text that holds a NUL gives an empty string
// and `ok` false (callers then pass no pointer at all).
std::wstring u16(std::string_view text, bool* ok = nullptr);
std::string utf8(std::wstring_view text);

void setText(HWND window, std::string_view text);
// At most 255 UTF-16 units; longer contents are cut.
std::wstring getText(HWND window);

// One child control of `parent` as its template describes it, at `scale`, with
// its font set.
HWND control(HWND parent, const ControlTemplate& item, const Fonts& fonts, double scale);

// "Segoe UI", `points` at `scale`; never deleted.
HFONT font(int points, bool bold, double scale);
Fonts makeFonts(double scale);

}  // namespace ui
