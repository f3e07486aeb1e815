/*
 * Holds both forms as constant tables, with each entry carrying everything needed to create one
 * control, plus the arithmetic that turns 96-DPI units into pixels. Only entries whose role is not
 * kNone are looked up again later; the rest are fixed labels, frames and buttons. The control code
 * calls scaledRect for each entry and fontHeight for each font kind, both with the factor from
 * displayScale, so every control and its text grow alike.
 */
#include "ui/form_layout.h"

namespace ui {
namespace {

constexpr std::uint32_t kSsLeft = 0x0;
constexpr std::uint32_t kSsCenter = 0x1;
constexpr std::uint32_t kEsCenterReadOnly = 0x801;
constexpr std::uint32_t kPushTab = 0x10000;       // BS_PUSHBUTTON | WS_TABSTOP
constexpr std::uint32_t kGroupBox = 0x7;
constexpr std::uint32_t kAutoCheckTab = 0x10003;  // BS_AUTOCHECKBOX | WS_TABSTOP
constexpr std::uint32_t kEditInput = 0x810080;    // WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL
constexpr std::uint32_t kDefPushTab = 0x10001;    // BS_DEFPUSHBUTTON | WS_TABSTOP

using F = FontKind;
using R = Role;

}  // namespace

// Entries are created in table order, which Windows also uses as the tab order of the tab-stop
// controls. Each group box comes before the text and button placed inside it.
const std::array<ControlTemplate, 15> kMainForm = {{
    {"STATIC", "Ihre ID", kSsCenter, 20, 12, 360, 18, F::kNormal, 0, R::kNone},
    {"EDIT", "–", kEsCenterReadOnly, 20, 30, 360, 26, F::kBig, 0, R::kIdField},
    {"STATIC", "Passwort", kSsCenter, 20, 62, 360, 18, F::kNormal, 0, R::kNone},
    {"EDIT", "–", kEsCenterReadOnly, 20, 80, 360, 26, F::kBig, 0, R::kPasswordField},
    {"STATIC", "Offline – keine Verbindung möglich", kSsCenter, 20, 116, 360, 54, F::kBold, 0, R::kStatusLine},
    {"BUTTON", "Tessaron jetzt trennen", kPushTab, 20, 176, 360, 30, F::kNormal, kIdDisconnect,
     R::kDisconnectButton},
    {"BUTTON", "Unbeaufsichtigter Zugriff", kGroupBox, 12, 218, 376, 70, F::kNormal, 0, R::kNone},
    {"STATIC", "", kSsLeft, 26, 242, 350, 36, F::kNormal, 0, R::kUnattendedText},
    {"BUTTON", "Anmelde- und Sperrbildschirm", kGroupBox, 12, 296, 376, 86, F::kNormal, 0, R::kNone},
    {"STATIC", "", kSsLeft, 26, 318, 350, 40, F::kNormal, 0, R::kServiceText},
    {"BUTTON", "Für Anmeldebildschirm einrichten", kPushTab, 26, 352, 348, 26, F::kNormal, kIdService,
     R::kServiceButton},
    {"BUTTON", "Mit Windows starten", kAutoCheckTab, 20, 396, 160, 24, F::kNormal, kIdAutostart, R::kAutostartBox},
    {"BUTTON", "Minimieren", kPushTab, 190, 394, 92, 28, F::kNormal, kIdMinimise, R::kNone},
    {"BUTTON", "Beenden", kPushTab, 290, 394, 90, 28, F::kNormal, kIdQuit, R::kNone},
    {"STATIC", "Schließen (X) blendet das Fenster nur aus.", kSsLeft, 20, 426, 360, 18, F::kNormal, 0, R::kNone},
}};

// The three edit fields carry roles so that doSetup can read them back, and the Einrichten entry
// is the default push button.
const std::array<ControlTemplate, 10> kSetupForm = {{
    {"STATIC", "Velmora einrichten", kSsCenter, 20, 16, 360, 28, F::kBig, 0, R::kNone},
    {"STATIC", "Bitte die Zugangsdaten eingeben, die Sie von Ihrem Betreuer (Morlenz) erhalten haben.", kSsCenter, 20,
     52, 360, 40, F::kNormal, 0, R::kNone},
    {"STATIC", "Serveradresse", kSsLeft, 20, 100, 360, 18, F::kBold, 0, R::kNone},
    {"EDIT", "", kEditInput, 20, 120, 360, 26, F::kNormal, 0, R::kServerField},
    {"STATIC", "Einrichtungscode", kSsLeft, 20, 156, 360, 18, F::kBold, 0, R::kNone},
    {"EDIT", "", kEditInput, 20, 176, 360, 26, F::kNormal, 0, R::kCodeField},
    {"STATIC", "Zertifikat-Fingerabdruck (optional, nur bei eigenem Zertifikat)", kSsLeft, 20, 212, 360, 18,
     F::kNormal, 0, R::kNone},
    {"EDIT", "", kEditInput, 20, 232, 360, 26, F::kNormal, 0, R::kFingerprintField},
    {"BUTTON", "Einrichten", kDefPushTab, 20, 282, 360, 32, F::kBold, kIdSetup, R::kNone},
    {"STATIC", "Danach verbindet sich das Programm automatisch. Die Angaben bekommen Sie von Ihrem Betreuer.",
     kSsCenter, 20, 328, 360, 60, F::kNormal, 0, R::kNone},
}};

// At 144 DPI the factor is 1.5. At 72 DPI it stays 1.0, so controls never shrink below their
// 96-DPI size.
double displayScale(int logPixelsX) { return logPixelsX >= 96 ? logPixelsX / 96.0 : 1.0; }

int scaled(int v, double scale) { return static_cast<int>(v * scale + 0.5); }

Rect scaledRect(const ControlTemplate& item, double scale) {
  return {scaled(item.x, scale), scaled(item.y, scale), scaled(item.w, scale), scaled(item.h, scale)};
}

// At scale 1.5 the client area is 600 x 678.
Size clientSize(double scale) { return {scaled(kClientWidth, scale), scaled(kClientHeight, scale)}; }

// Points become pixels at 96 per 72, which are then scaled and rounded. The minus sign asks for
// character height rather than cell height. For example, 9 points at scale 1 gives 12.5 truncated
// to 12, so -12; 13 points gives 17.33 + 0.5, so -17.
int fontHeight(int points, double scale) { return -static_cast<int>(96.0 * points / 72.0 * scale + 0.5); }

int fontPoints(FontKind kind) { return kind == FontKind::kBig ? 13 : 9; }

bool fontBold(FontKind kind) { return kind != FontKind::kNormal; }

}  // namespace ui
