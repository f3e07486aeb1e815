#pragma once
// The window's German texts (UTF-8), in one place so the forms, the refresh
// and the tests use the same bytes.

namespace ui::text {

inline constexpr char kTitle[] = "Velmora";

inline constexpr char kNoDash[] = "–";
inline constexpr char kOffline[] = "Offline – keine Verbindung möglich";
inline constexpr char kOnline[] = "Online und bereit";
inline constexpr char kOnlineService[] = "Online und bereit (Dienst – auch am Anmeldebildschirm)";
inline constexpr char kSession[] =
    "● TESSARON AKTIV – ein Techniker ist verbunden und kann diesen PC sehen und bedienen.";
inline constexpr char kNotSetUp[] = "Nicht eingerichtet: Die Datei korvel-client.json fehlt neben dem Programm.";
inline constexpr char kServiceStarting[] = "Dienst eingerichtet – wird gestartet …";
inline constexpr char kServiceMissing[] =
    "Dienst nicht installiert. Unten „Für Anmeldebildschirm einrichten“ klicken.";

inline constexpr char kFixedLong[] =
    "Eingerichtet: Der Techniker kann jederzeit ohne Rückfrage zugreifen, solange dieses Programm läuft.";
inline constexpr char kFixedShort[] = "Eingerichtet: Der Techniker kann jederzeit ohne Rückfrage zugreifen.";
inline constexpr char kNoFixed[] = "Nicht eingerichtet. Zugriff nur mit ID und Passwort.";

inline constexpr char kServiceActive[] =
    "Dienst aktiv: Anmelde- und Sperrbildschirm sind fernbedienbar; Strg+Alt+Entf über den Knopf in der Konsole.";
inline constexpr char kServiceInactive[] =
    "Nicht eingerichtet: Der Anmelde- und Sperrbildschirm lässt sich noch nicht fernbedienen. Einmalig als "
    "Administrator einrichten.";
inline constexpr char kServiceRemoveButton[] = "Dienst entfernen";
inline constexpr char kServiceSetUpButton[] = "Für Anmeldebildschirm einrichten";
inline constexpr char kServiceRemoveQuestion[] =
    "Den Dienst wirklich entfernen? Danach ist der Anmelde- und Sperrbildschirm nicht mehr fernbedienbar.";

inline constexpr char kSetupMissingInput[] = "Bitte Serveradresse und Einrichtungscode eingeben.";
inline constexpr char kSetupNotSaved[] = "Die Einrichtung konnte nicht gespeichert werden (keine Schreibrechte).";
inline constexpr char kSetupSaved[] = "Einrichtung gespeichert. Das Programm verbindet sich jetzt.";

inline constexpr char kTipSession[] = "Velmora – TESSARON AKTIV";
inline constexpr char kTipIdPrefix[] = "Velmora – ID ";

inline constexpr char kLogServiceView[] = "Fenster: Dienst-Betrieb – keine eigene Verbindung";
inline constexpr char kLogOwnConnection[] = "Fenster: kein Dienst – baue eigene Verbindung auf";

}  // namespace ui::text
