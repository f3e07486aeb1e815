#pragma once
// The two forms as data: every control's class, text, style, place, font,
// ID and role, in the order it is made; and the display-scale arithmetic.
// Sizes are in units of the 400 x 452 client area at 96 DPI.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace ui {

// Added to every control's style: WS_CHILD | WS_VISIBLE.
inline constexpr std::uint32_t kChildVisible = 0x50000000;
// The main window: WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX.
inline constexpr std::uint32_t kWindowStyle = 0x00CA0000;
inline constexpr int kClientWidth = 400;
inline constexpr int kClientHeight = 452;

enum class FontKind { kNormal, kBold, kBig };

// The controls the window changes later.
enum class Role {
  kNone,
  kIdField,
  kPasswordField,
  kStatusLine,
  kDisconnectButton,
  kUnattendedText,
  kServiceText,
  kServiceButton,
  kAutostartBox,
  kServerField,
  kCodeField,
  kFingerprintField,
};

// Control IDs (low word of WM_COMMAND's wParam).
inline constexpr int kIdDisconnect = 102;
inline constexpr int kIdAutostart = 105;
inline constexpr int kIdQuit = 106;
inline constexpr int kIdMinimise = 107;
inline constexpr int kIdService = 108;
inline constexpr int kIdSetup = 110;

struct ControlTemplate {
  std::string_view className;
  std::string_view text;  // UTF-8
  std::uint32_t style;    // without kChildVisible
  int x, y, w, h;
  FontKind font;
  int id;
  Role role;
};

extern const std::array<ControlTemplate, 15> kMainForm;
extern const std::array<ControlTemplate, 10> kSetupForm;

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};
struct Size {
  int w, h;
  bool operator==(const Size&) const = default;
};

// LOGPIXELSX / 96, but never below 1.0.
double displayScale(int logPixelsX);
// truncate(v * scale + 0.5)
int scaled(int v, double scale);
Rect scaledRect(const ControlTemplate& item, double scale);
Size clientSize(double scale);
// The negative character height that asks for `points` at `scale`.
int fontHeight(int points, double scale);
// The point size and weight of each font kind: 9, 9 bold, 13 bold.
int fontPoints(FontKind kind);
bool fontBold(FontKind kind);

}  // namespace ui
