// Autostart data, the tip buffer, the icon clicks and the setup inputs.
#include "ui/shell_values.h"

#include <gtest/gtest.h>

#include <span>

#include "modes/mode_scan.h"

namespace ui {
namespace {

TEST(AutostartTest, QuotedPathThenTrayAsUtf16WithItsNul) {
  const std::u16string path = u"C:\\Program Files\\Velmora\\velmora.exe";
  EXPECT_EQ(autostartCommand(path), u"\"C:\\Program Files\\Velmora\\velmora.exe\" -tray");
  const auto data = autostartData(path);
  const std::u16string command = autostartCommand(path);
  ASSERT_EQ(data.size(), (command.size() + 1) * 2);
  for (std::size_t i = 0; i < command.size(); ++i) {
    EXPECT_EQ(data[2 * i] | (data[2 * i + 1] << 8), command[i]) << i;
  }
  EXPECT_EQ(data[data.size() - 2], 0);
  EXPECT_EQ(data[data.size() - 1], 0);
  // A path that could not be found still gives a well-formed value.
  EXPECT_EQ(autostartData(u"").size(), std::u16string(u"\"\" -tray").size() * 2 + 2);
  // Non-ASCII paths stay UTF-16.
  const auto umlaut = autostartData(u"C:\\Ü\\v.exe");
  EXPECT_EQ(umlaut[8], 0xDC);
  EXPECT_EQ(umlaut[9], 0x00);
}

TEST(AutostartTest, OnlySuccessWithDataCounts) {
  EXPECT_TRUE(autostartPresent(0, 2));
  EXPECT_FALSE(autostartPresent(0, 0));  // an empty value is no autostart
  EXPECT_FALSE(autostartPresent(2, 80));  // ERROR_FILE_NOT_FOUND
  EXPECT_FALSE(autostartPresent(234, 80));
}

TEST(TipBufferTest, AlwaysEndsWithANul) {
  const auto shortTip = tipBuffer(u"Velmora – ID 123 456 789");
  EXPECT_EQ(std::u16string(shortTip.data()), u"Velmora – ID 123 456 789");
  for (std::size_t i = 24; i < kTipUnits; ++i) EXPECT_EQ(shortTip[i], 0) << i;

  const std::u16string longTip(200, u'x');
  const auto cut = tipBuffer(longTip);
  EXPECT_EQ(std::u16string(cut.data()), std::u16string(127, u'x'));
  EXPECT_EQ(cut[127], 0);

  const auto exact = tipBuffer(std::u16string(127, u'y'));
  EXPECT_EQ(std::u16string(exact.data()).size(), 127u);
  EXPECT_EQ(std::u16string(tipBuffer(std::u16string(126, u'z')).data()).size(), 126u);
}

TEST(TrayClickTest, LeftUpDoubleClickAndRightUpBringTheWindowBack) {
  for (std::uint32_t m : {0x0202u, 0x0203u, 0x0205u}) EXPECT_TRUE(trayClickShows(m)) << m;
  for (std::uint32_t m : {0x0200u, 0x0201u, 0x0204u, 0x0206u, 0x0207u, 0x0208u, 0x020Au, 0u}) {
    EXPECT_FALSE(trayClickShows(m)) << m;
  }
}

TEST(SetupInputTest, TrimsUnicodeSpaceAndNeedsServerAndCode) {
  const SetupInput ok = setupInput(u"  wss://relay.example:8443 \t", u"\u00A0CODE-1\u3000", u"\u2003 ab:cd \n");
  EXPECT_EQ(ok.server, u"wss://relay.example:8443");
  EXPECT_EQ(ok.code, u"CODE-1");
  EXPECT_EQ(ok.fingerprint, u"ab:cd");
  EXPECT_FALSE(ok.warning.has_value());

  for (const auto& [server, code] : {std::pair<std::u16string, std::u16string>{u"host", u""},
                                     {u"", u"code"},
                                     {u" \u2028 ", u"code"},
                                     {u"", u""}}) {
    const SetupInput bad = setupInput(server, code, u"");
    ASSERT_TRUE(bad.warning.has_value());
    EXPECT_EQ(*bad.warning, "Bitte Serveradresse und Einrichtungscode eingeben.");
  }
  // The fingerprint is optional; inner spaces stay.
  const SetupInput inner = setupInput(u"a b", u"c", u"");
  EXPECT_EQ(inner.server, u"a b");
  EXPECT_FALSE(inner.warning.has_value());
}

TEST(StartHiddenTest, TrayInEitherFormAnywhereExactCase) {
  using Args = std::vector<std::string>;
  EXPECT_TRUE(modes::StartHidden(Args{"-tray"}));
  EXPECT_TRUE(modes::StartHidden(Args{"x", "/tray"}));
  EXPECT_FALSE(modes::StartHidden(Args{}));
  EXPECT_FALSE(modes::StartHidden(Args{"-Tray"}));
  EXPECT_FALSE(modes::StartHidden(Args{"--tray"}));
  EXPECT_FALSE(modes::StartHidden(Args{"-tray2"}));
  EXPECT_FALSE(modes::StartHidden(Args{"tray"}));
  // "-tray" never hides the service: the mode word wins.
  EXPECT_EQ(modes::ScanMode(Args{"-tray", "-service"}), modes::Mode::kService);
  EXPECT_EQ(modes::ScanMode(Args{"-tray"}), modes::Mode::kWindow);
}

}  // namespace
}  // namespace ui
