// Every text the window shows or logs, once, byte for byte against the
// expected German wording. The other window tests compare with the same
// constants the window uses, so only this test sees a typo in them.
#include "ui/texts.h"

#include <gtest/gtest.h>

#include <string_view>

namespace ui {
namespace {

TEST(TextsTest, EveryTextByteForByte) {
  struct Case {
    const char* name;
    std::string_view actual;
    std::string_view expected;
  };
  const Case cases[] = {
      {"title", text::kTitle, "Velmora"},
      {"no value", text::kNoDash, "\xE2\x80\x93"},  // EN DASH
      {"offline", text::kOffline, "Offline \xE2\x80\x93 keine Verbindung m\xC3\xB6glich"},
      {"online", text::kOnline, "Online und bereit"},
      {"online (service)", text::kOnlineService, "Online und bereit (Dienst \xE2\x80\x93 auch am Anmeldebildschirm)"},
      {"session", text::kSession,
       "\xE2\x97\x8F TESSARON AKTIV \xE2\x80\x93 ein Techniker ist verbunden und kann diesen PC sehen und bedienen."},
      {"not set up", text::kNotSetUp, "Nicht eingerichtet: Die Datei korvel-client.json fehlt neben dem Programm."},
      {"service starting", text::kServiceStarting,
       "Dienst eingerichtet \xE2\x80\x93 wird gestartet \xE2\x80\xA6"},  // EN DASH, HORIZONTAL ELLIPSIS
      {"service missing", text::kServiceMissing,
       "Dienst nicht installiert. Unten \xE2\x80\x9E" "F\xC3\xBCr Anmeldebildschirm einrichten\xE2\x80\x9C klicken."},
      {"fixed, long", text::kFixedLong,
       "Eingerichtet: Der Techniker kann jederzeit ohne R\xC3\xBC" "ckfrage zugreifen, solange dieses Programm "
       "l\xC3\xA4uft."},
      {"fixed, short", text::kFixedShort, "Eingerichtet: Der Techniker kann jederzeit ohne R\xC3\xBC" "ckfrage zugreifen."},
      {"no fixed", text::kNoFixed, "Nicht eingerichtet. Zugriff nur mit ID und Passwort."},
      {"service active", text::kServiceActive,
       "Dienst aktiv: Anmelde- und Sperrbildschirm sind fernbedienbar; Strg+Alt+Entf \xC3\xBC" "ber den Knopf in der "
       "Konsole."},
      {"service inactive", text::kServiceInactive,
       "Nicht eingerichtet: Der Anmelde- und Sperrbildschirm l\xC3\xA4sst sich noch nicht fernbedienen. Einmalig als "
       "Administrator einrichten."},
      {"remove button", text::kServiceRemoveButton, "Dienst entfernen"},
      {"set-up button", text::kServiceSetUpButton, "F\xC3\xBCr Anmeldebildschirm einrichten"},
      {"remove question", text::kServiceRemoveQuestion,
       "Den Dienst wirklich entfernen? Danach ist der Anmelde- und Sperrbildschirm nicht mehr fernbedienbar."},
      {"setup input missing", text::kSetupMissingInput, "Bitte Serveradresse und Einrichtungscode eingeben."},
      {"setup not saved", text::kSetupNotSaved, "Die Einrichtung konnte nicht gespeichert werden (keine Schreibrechte)."},
      {"setup saved", text::kSetupSaved, "Einrichtung gespeichert. Das Programm verbindet sich jetzt."},
      {"tip, session", text::kTipSession, "Velmora \xE2\x80\x93 TESSARON AKTIV"},
      {"tip, ID", text::kTipIdPrefix, "Velmora \xE2\x80\x93 ID "},
      {"log, service view", text::kLogServiceView, "Fenster: Dienst-Betrieb \xE2\x80\x93 keine eigene Verbindung"},
      {"log, own connection", text::kLogOwnConnection, "Fenster: kein Dienst \xE2\x80\x93 baue eigene Verbindung auf"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

}  // namespace
}  // namespace ui
