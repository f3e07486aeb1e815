/*
 * The installer's fixed German result texts, as UTF-8 char constants; InstallService and
 * UninstallService each return one of them to say how they ended.
 */
#pragma once
// The installer's result texts (UTF-8), shown in the result box.

namespace service {

inline constexpr char kTextNoProgramPath[] = "Programmpfad nicht gefunden.";
inline constexpr char kTextNoAdmin[] = "Keine Administratorrechte. Bitte das Programm als Administrator starten.";
inline constexpr char kTextNotSetUp[] = "Der Dienst konnte nicht eingerichtet werden.";
inline constexpr char kTextInstalled[] =
    "Dienst eingerichtet und gestartet. Der Zugriff auf den Anmelde- und Sperrbildschirm ist jetzt m\xC3\xB6glich.";
inline constexpr char kTextNotInstalled[] = "Der Dienst ist nicht eingerichtet.";
inline constexpr char kTextRemoved[] = "Dienst entfernt.";

}  // namespace service
