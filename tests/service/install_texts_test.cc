// The installer's result texts, byte for byte against the expected German
// wording (the Wine test compares with the same constants the installer
// shows, so only this test sees a typo in them).
#include "service/install_texts.h"

#include <gtest/gtest.h>

#include <string_view>

namespace service {
namespace {

TEST(InstallTextsTest, EveryTextByteForByte) {
  EXPECT_EQ(std::string_view(kTextNoProgramPath), "Programmpfad nicht gefunden.");
  EXPECT_EQ(std::string_view(kTextNoAdmin), "Keine Administratorrechte. Bitte das Programm als Administrator starten.");
  EXPECT_EQ(std::string_view(kTextNotSetUp), "Der Dienst konnte nicht eingerichtet werden.");
  EXPECT_EQ(std::string_view(kTextInstalled),
            "Dienst eingerichtet und gestartet. Der Zugriff auf den Anmelde- und Sperrbildschirm ist jetzt "
            "m\xC3\xB6glich.");
  EXPECT_EQ(std::string_view(kTextNotInstalled), "Der Dienst ist nicht eingerichtet.");
  EXPECT_EQ(std::string_view(kTextRemoved), "Dienst entfernt.");
}

}  // namespace
}  // namespace service
