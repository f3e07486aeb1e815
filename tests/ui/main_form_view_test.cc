// What the main form shows in every state of both views.
#include "ui/main_form_view.h"

#include <gtest/gtest.h>

#include "ui/texts.h"

namespace ui {
namespace {

TEST(FmtIdTest, GroupsOfThreeFromTheLeft) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "–"},           {"1", "1"},         {"12", "12"},           {"123", "123"},
      {"1234", "123 4"},   {"1234567", "123 456 7"}, {"123456789", "123 456 789"}, {"123456", "123 456"},
  };
  for (const auto& [id, shown] : cases) EXPECT_EQ(fmtID(id), shown) << id;
}

TEST(FmtIdTest, CountsBytesNotCharacters) {
  // The grouping is by bytes: a two-byte character may be cut.
  EXPECT_EQ(fmtID("ääa"), "\xC3\xA4\xC3 \xA4" "a");
}

TEST(OfflineTextTest, ShowsOnlyComplaintsAboutCodeFingerprintOrKey) {
  const std::string offline = text::kOffline;
  const std::pair<std::string, std::string> cases[] = {
      {"", offline},
      {"Server nicht erreichbar: connection refused", offline},
      {"Verbindung zum Server getrennt", offline},
      {"Der Server hat den Einrichtungscode abgelehnt.", offline + "\nDer Server hat den Einrichtungscode abgelehnt."},
      {"Server nicht erreichbar: Server-Fingerabdruck stimmt nicht überein",
       offline + "\nServer nicht erreichbar: Server-Fingerabdruck stimmt nicht überein"},
      {"Der Server kennt diese ID mit einem anderen Geräteschlüssel.",
       offline + "\nDer Server kennt diese ID mit einem anderen Geräteschlüssel."},
      // Exact letter case only.
      {"einrichtungscode falsch", offline},
  };
  for (const auto& [err, shown] : cases) EXPECT_EQ(offlineText(err), shown) << err;
}

core::Status Own(bool connected, bool inSession, std::string id = "123456789", std::string err = "") {
  core::Status status;
  status.Connected = connected;
  status.InSession = inSession;
  status.ID = std::move(id);
  status.Err = std::move(err);
  return status;
}

TEST(OwnViewTest, EveryStateOfTheOwnConnection) {
  struct Case {
    const char* name;
    core::Status status;
    bool hasFixed;
    std::string statusLine;
    std::uint32_t colour;
    bool button;
    const char* unattended;
    std::string tip;
  };
  const Case cases[] = {
      {"session", Own(true, true), false, text::kSession, kDarkRed, true, text::kNoFixed, "Velmora – TESSARON AKTIV"},
      {"online", Own(true, false), true, text::kOnline, kDarkGreen, false, text::kFixedLong, "Velmora – ID 123 456 789"},
      {"offline", Own(false, false, "", "Server nicht erreichbar: timeout"), false, text::kOffline, kDarkRed, false,
       text::kNoFixed, "Velmora – ID –"},
      {"enrollment refused", Own(false, false, "", "Der Server hat den Einrichtungscode abgelehnt."), true,
       std::string(text::kOffline) + "\nDer Server hat den Einrichtungscode abgelehnt.", kDarkRed, false,
       text::kFixedLong, "Velmora – ID –"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MainFormView view = ownView(c.status, "abcd2345", c.hasFixed, false, true);
    EXPECT_EQ(view.idField, fmtID(c.status.ID));
    EXPECT_EQ(view.passwordField, "abcd2345");
    EXPECT_EQ(view.statusLine, c.statusLine);
    EXPECT_EQ(view.colour, c.colour);
    EXPECT_EQ(view.disconnectEnabled, c.button);
    EXPECT_EQ(view.unattendedText, c.unattended);
    EXPECT_TRUE(view.updateSvcSection);
    EXPECT_TRUE(view.invalidateStatusLine);
    EXPECT_EQ(view.tip, c.tip);
  }
}

TEST(OwnViewTest, LongFormEndsWithWhileThisProgramRuns) {
  EXPECT_EQ(std::string(text::kFixedLong), std::string(text::kFixedShort).substr(0, sizeof(text::kFixedShort) - 2) +
                                               ", solange dieses Programm läuft.");
}

TEST(OwnViewTest, OnlyAStartingSessionShowsTheWindowWithoutActivating) {
  EXPECT_TRUE(ownView(Own(true, true), "", false, false, true).showWithoutActivating);
  EXPECT_FALSE(ownView(Own(true, true), "", false, true, true).showWithoutActivating);
  EXPECT_FALSE(ownView(Own(true, false), "", false, true, true).showWithoutActivating);
  EXPECT_FALSE(ownView(Own(true, false), "", false, false, true).showWithoutActivating);
}

TEST(OwnViewTest, NoTipWithoutTrayIconAndButtonGreyWhileDisconnectRuns) {
  EXPECT_FALSE(ownView(Own(true, true), "", false, false, false).tip.has_value());
  const MainFormView pending = ownView(Own(true, true), "", false, false, true, /*disconnectPending=*/true);
  EXPECT_FALSE(pending.disconnectEnabled);
  EXPECT_EQ(pending.statusLine, text::kSession);  // the result shows once the disconnect is through
}

TEST(MissingConfigViewTest, TouchesOnlyTheThreeFields) {
  const MainFormView view = missingConfigView();
  EXPECT_EQ(view.idField, "–");
  EXPECT_EQ(view.passwordField, "–");
  EXPECT_EQ(view.statusLine, "Nicht eingerichtet: Die Datei korvel-client.json fehlt neben dem Programm.");
  EXPECT_FALSE(view.colour.has_value());
  EXPECT_FALSE(view.disconnectEnabled);
  EXPECT_FALSE(view.unattendedText.has_value());
  EXPECT_FALSE(view.updateSvcSection);
  EXPECT_FALSE(view.invalidateStatusLine);
  EXPECT_FALSE(view.tip.has_value());
  EXPECT_FALSE(view.showWithoutActivating);
}

AgentRecord Record(bool connected, bool inSession, bool hasFixed = false, std::string password = "pw23pw23",
                   std::string err = "") {
  return {"987654321", std::move(password), connected, inSession, hasFixed, std::move(err)};
}

TEST(ServiceViewTest, EveryStateOfTheServiceView) {
  struct Case {
    const char* name;
    bool installed;
    bool readable;
    AgentRecord record;
    std::string id, password, statusLine;
    std::uint32_t colour;
    bool button;
    std::optional<std::string> unattended;
  };
  const Case cases[] = {
      {"session", true, true, Record(true, true, true), "987 654 321", "pw23pw23", text::kSession, kDarkRed, true,
       text::kFixedShort},
      {"online", true, true, Record(true, false), "987 654 321", "pw23pw23", text::kOnlineService, kDarkGreen, false,
       text::kNoFixed},
      {"offline, no password", true, true, Record(false, false, false, "", "Verbindung zum Server getrennt"),
       "987 654 321", "–", text::kOffline, kDarkRed, false, text::kNoFixed},
      {"offline, fingerprint", true, true, Record(false, false, false, "x", "Server-Fingerabdruck stimmt nicht überein"),
       "987 654 321", "x", std::string(text::kOffline) + "\nServer-Fingerabdruck stimmt nicht überein", kDarkRed,
       false, text::kNoFixed},
      {"file missing", true, false, AgentRecord{}, "–", "–", text::kServiceStarting, kDarkRed, false, text::kNoFixed},
      // A partly decoded file: the fields are not shown, but colour, button
      // and text follow the record as it came back.
      {"file broken", true, false, Record(true, true, true), "–", "–", text::kServiceStarting, kDarkRed, true,
       text::kFixedShort},
      {"not installed", false, false, Record(true, false), "–", "–", text::kServiceMissing, kDarkGreen, false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MainFormView view = serviceView(c.installed, c.readable, c.record);
    EXPECT_EQ(view.idField, c.id);
    EXPECT_EQ(view.passwordField, c.password);
    EXPECT_EQ(view.statusLine, c.statusLine);
    EXPECT_EQ(view.colour, c.colour);
    EXPECT_EQ(view.disconnectEnabled, c.button);
    EXPECT_EQ(view.unattendedText, c.unattended);
    EXPECT_TRUE(view.updateSvcSection);
    EXPECT_TRUE(view.invalidateStatusLine);
    EXPECT_FALSE(view.tip.has_value());  // the tip stays "Velmora"
    EXPECT_FALSE(view.showWithoutActivating);
  }
}

TEST(ServiceViewTest, NotInstalledTextQuotesTheButton) {
  EXPECT_EQ(std::string(text::kServiceMissing),
            "Dienst nicht installiert. Unten \xE2\x80\x9E" "Für Anmeldebildschirm einrichten\xE2\x80\x9C klicken.");
}

TEST(StatusLineColourTest, OnlyWithAClientOrInServiceView) {
  EXPECT_FALSE(statusLineColour(false, true, true).has_value());
  EXPECT_EQ(statusLineColour(true, true, true), kDarkRed);
  EXPECT_EQ(statusLineColour(true, true, false), kDarkRed);
  EXPECT_EQ(statusLineColour(true, false, true), kDarkGreen);
  EXPECT_EQ(statusLineColour(true, false, false), kDarkRed);
  EXPECT_EQ(kDarkGreen, 0x007000u);
  EXPECT_EQ(kDarkRed, 0x0000C0u);
}

TEST(ServiceSectionTest, TextAndButtonFollowTheInstallation) {
  const ServiceSection on = serviceSection(true);
  EXPECT_EQ(on.text,
            "Dienst aktiv: Anmelde- und Sperrbildschirm sind fernbedienbar; Strg+Alt+Entf über den Knopf in der "
            "Konsole.");
  EXPECT_EQ(on.button, "Dienst entfernen");
  const ServiceSection off = serviceSection(false);
  EXPECT_EQ(off.text,
            "Nicht eingerichtet: Der Anmelde- und Sperrbildschirm lässt sich noch nicht fernbedienen. Einmalig als "
            "Administrator einrichten.");
  EXPECT_EQ(off.button, "Für Anmeldebildschirm einrichten");
}

}  // namespace
}  // namespace ui
