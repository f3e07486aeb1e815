// The forms as data and the display-scale arithmetic.
#include "ui/form_layout.h"

#include <gtest/gtest.h>

#include <set>
#include <span>

namespace ui {
namespace {

// Every control of `actual` in order, against the table.
void ExpectControls(std::span<const ControlTemplate> actual, std::span<const ControlTemplate> expected) {
  // ASSERT stops the check before the loop could index past the shorter span.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    // Failures are labelled with the one-based control number.
    SCOPED_TRACE(i + 1);
    const ControlTemplate& a = actual[i];
    const ControlTemplate& e = expected[i];
    EXPECT_EQ(a.className, e.className);
    EXPECT_EQ(a.text, e.text);
    EXPECT_EQ(a.style, e.style);
    // Rectangles are compared through scaledRect at scale 1.0 rather than field by field.
    EXPECT_EQ(scaledRect(a, 1.0), scaledRect(e, 1.0));
    EXPECT_EQ(a.font, e.font);
    EXPECT_EQ(a.id, e.id);
    EXPECT_EQ(a.role, e.role);
  }
}

TEST(DisplayScaleTest, FromLogPixelsNeverBelowOne) {
  // The scale is the DPI over 96: 120 gives 1.25 and 144 gives 1.5. Lower values, including 0, are
  // clamped to 1.0.
  EXPECT_DOUBLE_EQ(displayScale(96), 1.0);
  EXPECT_DOUBLE_EQ(displayScale(120), 1.25);
  EXPECT_DOUBLE_EQ(displayScale(144), 1.5);
  EXPECT_DOUBLE_EQ(displayScale(72), 1.0);
  EXPECT_DOUBLE_EQ(displayScale(0), 1.0);
}

TEST(DisplayScaleTest, ClientAreaAndFontsAtTheThreeCommonDpis) {
  struct Case {
    int dpi;
    Size client;
    int normal, big;
  };
  // The client area scales from 400x452. For example, 452*1.25 = 565 and 452*1.5 = 678. Normal
  // fonts go 12, 15, 18 and big fonts 17, 22, 26 across the three DPIs.
  for (const Case& c : {Case{96, {400, 452}, 12, 17}, Case{120, {500, 565}, 15, 22}, Case{144, {600, 678}, 18, 26}}) {
    SCOPED_TRACE(c.dpi);
    const double scale = displayScale(c.dpi);
    EXPECT_EQ(clientSize(scale), c.client);
    // Font heights are expected as negative numbers. Bold uses the normal size, and only the
    // boldness differs.
    EXPECT_EQ(fontHeight(fontPoints(FontKind::kNormal), scale), -c.normal);
    EXPECT_EQ(fontHeight(fontPoints(FontKind::kBold), scale), -c.normal);
    EXPECT_EQ(fontHeight(fontPoints(FontKind::kBig), scale), -c.big);
  }
  EXPECT_FALSE(fontBold(FontKind::kNormal));
  EXPECT_TRUE(fontBold(FontKind::kBold));
  EXPECT_TRUE(fontBold(FontKind::kBig));
}

TEST(DisplayScaleTest, ScaledRectanglesRoundHalfUp) {
  // The status line (20, 116, 360, 54) and the autostart box (20, 396, 160, 24).
  EXPECT_EQ(scaledRect(kMainForm[4], 1.0), (Rect{20, 116, 360, 54}));
  // At scale 1.25, 116 becomes 145 and 54 becomes 67.5, which rounds up to 68.
  EXPECT_EQ(scaledRect(kMainForm[4], 1.25), (Rect{25, 145, 450, 68}));  // 67.5 -> 68
  EXPECT_EQ(scaledRect(kMainForm[4], 1.5), (Rect{30, 174, 540, 81}));
  // At scale 1.25, 396 becomes exactly 495 and 24 becomes exactly 30, so no rounding is needed.
  EXPECT_EQ(scaledRect(kMainForm[11], 1.25), (Rect{25, 495, 200, 30}));
  EXPECT_EQ(scaled(7, 1.25), 9);  // 8.75
  // 7.5 rounds half up to 8, and 19.5 below rounds up to 20.
  EXPECT_EQ(scaled(6, 1.25), 8);  // 7.5
  EXPECT_EQ(scaled(13, 1.5), 20);  // 19.5
}

TEST(FormTableTest, MainFormInOrder) {
  // Class, text, style, rectangle, font and ID of all fifteen controls.
  const ControlTemplate expected[] = {
      {"STATIC", "Ihre ID", 0x1, 20, 12, 360, 18, FontKind::kNormal, 0, Role::kNone},
      {"EDIT", "–", 0x801, 20, 30, 360, 26, FontKind::kBig, 0, Role::kIdField},
      {"STATIC", "Passwort", 0x1, 20, 62, 360, 18, FontKind::kNormal, 0, Role::kNone},
      {"EDIT", "–", 0x801, 20, 80, 360, 26, FontKind::kBig, 0, Role::kPasswordField},
      {"STATIC", "Offline – keine Verbindung möglich", 0x1, 20, 116, 360, 54, FontKind::kBold, 0, Role::kStatusLine},
      {"BUTTON", "Tessaron jetzt trennen", 0x10000, 20, 176, 360, 30, FontKind::kNormal, 102, Role::kDisconnectButton},
      {"BUTTON", "Unbeaufsichtigter Zugriff", 0x7, 12, 218, 376, 70, FontKind::kNormal, 0, Role::kNone},
      {"STATIC", "", 0x0, 26, 242, 350, 36, FontKind::kNormal, 0, Role::kUnattendedText},
      {"BUTTON", "Anmelde- und Sperrbildschirm", 0x7, 12, 296, 376, 86, FontKind::kNormal, 0, Role::kNone},
      {"STATIC", "", 0x0, 26, 318, 350, 40, FontKind::kNormal, 0, Role::kServiceText},
      {"BUTTON", "Für Anmeldebildschirm einrichten", 0x10000, 26, 352, 348, 26, FontKind::kNormal, 108,
       Role::kServiceButton},
      {"BUTTON", "Mit Windows starten", 0x10003, 20, 396, 160, 24, FontKind::kNormal, 105, Role::kAutostartBox},
      {"BUTTON", "Minimieren", 0x10000, 190, 394, 92, 28, FontKind::kNormal, 107, Role::kNone},
      {"BUTTON", "Beenden", 0x10000, 290, 394, 90, 28, FontKind::kNormal, 106, Role::kNone},
      {"STATIC", "Schließen (X) blendet das Fenster nur aus.", 0x0, 20, 426, 360, 18, FontKind::kNormal, 0,
       Role::kNone},
  };
  // Order matters, since the table is compared position by position.
  ExpectControls(kMainForm, expected);
}

TEST(FormTableTest, SetupFormInOrder) {
  const ControlTemplate expected[] = {
      {"STATIC", "Velmora einrichten", 0x1, 20, 16, 360, 28, FontKind::kBig, 0, Role::kNone},
      {"STATIC", "Bitte die Zugangsdaten eingeben, die Sie von Ihrem Betreuer (Morlenz) erhalten haben.", 0x1, 20, 52,
       360, 40, FontKind::kNormal, 0, Role::kNone},
      {"STATIC", "Serveradresse", 0x0, 20, 100, 360, 18, FontKind::kBold, 0, Role::kNone},
      {"EDIT", "", 0x810080, 20, 120, 360, 26, FontKind::kNormal, 0, Role::kServerField},
      {"STATIC", "Einrichtungscode", 0x0, 20, 156, 360, 18, FontKind::kBold, 0, Role::kNone},
      {"EDIT", "", 0x810080, 20, 176, 360, 26, FontKind::kNormal, 0, Role::kCodeField},
      {"STATIC", "Zertifikat-Fingerabdruck (optional, nur bei eigenem Zertifikat)", 0x0, 20, 212, 360, 18,
       FontKind::kNormal, 0, Role::kNone},
      {"EDIT", "", 0x810080, 20, 232, 360, 26, FontKind::kNormal, 0, Role::kFingerprintField},
      {"BUTTON", "Einrichten", 0x10001, 20, 282, 360, 32, FontKind::kBold, 110, Role::kNone},
      {"STATIC", "Danach verbindet sich das Programm automatisch. Die Angaben bekommen Sie von Ihrem Betreuer.", 0x1,
       20, 328, 360, 60, FontKind::kNormal, 0, Role::kNone},
  };
  // This form has ten controls, checked in table order.
  ExpectControls(kSetupForm, expected);
}

TEST(FormTableTest, EveryControlLiesInsideTheClientAreaAtEveryScale) {
  // Scale 2.0 is included although no DPI above 144 is checked earlier.
  for (double scale : {1.0, 1.25, 1.5, 2.0}) {
    const Size client = clientSize(scale);
    for (const auto* form : {static_cast<const ControlTemplate*>(kMainForm.data()), kSetupForm.data()}) {
      // The form is identified by comparing data pointers, which selects the matching control
      // count.
      const std::size_t n = form == kMainForm.data() ? kMainForm.size() : kSetupForm.size();
      for (std::size_t i = 0; i < n; ++i) {
        const Rect r = scaledRect(form[i], scale);
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        // Each scaled control must end within the scaled client width and height.
        EXPECT_LE(r.x + r.w, client.w) << form[i].text << " at " << scale;
        EXPECT_LE(r.y + r.h, client.h) << form[i].text << " at " << scale;
      }
    }
  }
}

}  // namespace
}  // namespace ui
