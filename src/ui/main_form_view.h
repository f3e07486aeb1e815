#pragma once
// What the main form shows, decided from the client's status (own
// connection) or from the agent's status file (service view). Pure: the
// window code only applies a MainFormView to its controls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/status.h"
#include "service/status_file.h"

namespace ui {

// COLORREF values (0x00BBGGRR) of the status line.
inline constexpr std::uint32_t kDarkGreen = 0x007000;  // RGB(0, 112, 0)
inline constexpr std::uint32_t kDarkRed = 0x0000C0;    // RGB(192, 0, 0)

// The agent's status file as the window reads it.
using AgentRecord = service::SvcStatusFile;

struct MainFormView {
  std::string idField;
  std::string passwordField;
  std::string statusLine;
  // The status line's text colour; nullopt: the system's default.
  std::optional<std::uint32_t> colour;
  bool disconnectEnabled = false;
  // nullopt: the unattended-access text stays as it is.
  std::optional<std::string> unattendedText;
  // Whether the service section is checked and rewritten.
  bool updateSvcSection = false;
  // Whether the status line is repainted (its colour chosen again).
  bool invalidateStatusLine = false;
  // The notification icon's new tip; nullopt: unchanged.
  std::optional<std::string> tip;
  // Bring a hidden window on screen without activating it.
  bool showWithoutActivating = false;
};

// "–" for an empty ID; else groups of three bytes from the left, joined by
// single spaces ("123456789" -> "123 456 789", "1234567" -> "123 456 7").
std::string fmtID(std::string_view id);

// "Offline – keine Verbindung möglich", followed by a line feed and `err`
// when `err` names the enrollment code, the fingerprint or the device key.
std::string offlineText(std::string_view err);

// Dark red during a session or offline, dark green when logged in.
std::uint32_t statusColour(bool inSession, bool connected);

// The own connection. `lastInSession` is InSession of the previous refresh;
// `disconnectPending` keeps the button grey while a disconnect runs.
MainFormView ownView(const core::Status& status, std::string_view password, bool hasFixed, bool lastInSession,
                     bool trayIconPresent, bool disconnectPending = false);

// Service view. `installed`: the service check; `readable`: the status file
// was read and decoded; `record`: what that read gave (a fresh, possibly
// partial record), or, when not installed, the last service status.
MainFormView serviceView(bool installed, bool readable, const AgentRecord& record, bool disconnectPending = false);

// The main form without a client: the configuration could not be read back
// after setup.
MainFormView missingConfigView();

// The status line's colour while painting; nullopt: default processing.
// `active`: own configuration or service view.
std::optional<std::uint32_t> statusLineColour(bool active, bool inSession, bool connected);

struct ServiceSection {
  std::string text;
  std::string button;
};
ServiceSection serviceSection(bool installed);

// The notification icon's tip with the own connection.
std::string tipText(bool inSession, std::string_view id);

}  // namespace ui
