/*
 * Turns status into a MainFormView without touching any window. ownView reads the client's own
 * status, serviceView reads the agent's record, and missingConfigView covers a form with neither.
 * All three share fmtID, offlineText and statusColour, so both views word and colour the same
 * states alike. Fields left at their defaults tell the window code to leave that part as it is.
 */
#include "ui/main_form_view.h"

#include "ui/texts.h"

namespace ui {

std::string fmtID(std::string_view id) {
  if (id.empty()) return text::kNoDash;
  std::string out;
  // The loop only runs while more than three bytes remain, so no trailing space is added: "1234"
  // gives "123 4", and "123" stays "123".
  while (id.size() > 3) {
    out.append(id.substr(0, 3));
    out.push_back(' ');
    id.remove_prefix(3);
  }
  out.append(id);
  return out;
}

std::string offlineText(std::string_view err) {
  std::string out = text::kOffline;
  if (err.empty()) return out;
  // The break keeps the error from being appended twice when it names more than one of these
  // words. Any other error shows only the offline text.
  for (std::string_view word : {"Einrichtungscode", "Fingerabdruck", "Geräteschlüssel"}) {
    if (err.find(word) != std::string_view::npos) {
      out.push_back('\n');
      out.append(err);
      break;
    }
  }
  return out;
}

std::uint32_t statusColour(bool inSession, bool connected) {
  // A session is shown in red whether or not the connection is reported up.
  if (inSession) return kDarkRed;
  return connected ? kDarkGreen : kDarkRed;
}

MainFormView ownView(const core::Status& status, std::string_view password, bool hasFixed, bool lastInSession,
                     bool trayIconPresent, bool disconnectPending) {
  MainFormView view;
  view.idField = fmtID(status.ID);
  view.passwordField = std::string(password);
  if (status.InSession) {
    view.statusLine = text::kSession;
  } else if (status.Connected) {
    view.statusLine = text::kOnline;
  } else {
    view.statusLine = offlineText(status.Err);
  }
  view.colour = statusColour(status.InSession, status.Connected);
  view.disconnectEnabled = status.InSession && !disconnectPending;
  view.unattendedText = hasFixed ? text::kFixedLong : text::kNoFixed;
  view.invalidateStatusLine = true;
  // This is true only on the refresh where InSession turns from false to true, so a hidden window
  // comes up once at the start of each session rather than on every refresh.
  view.showWithoutActivating = status.InSession && !lastInSession;
  view.updateSvcSection = true;
  if (trayIconPresent) view.tip = tipText(status.InSession, status.ID);
  return view;
}

MainFormView serviceView(bool installed, bool readable, const AgentRecord& record, bool disconnectPending) {
  MainFormView view;
  view.updateSvcSection = true;
  view.invalidateStatusLine = true;
  view.colour = statusColour(record.InSession, record.Connected);
  if (!installed) {
    view.idField = text::kNoDash;
    view.passwordField = text::kNoDash;
    view.statusLine = text::kServiceMissing;
    // The colour still comes from this record, and the disconnect button stays disabled.
    return view;  // the unattended-access text stays
  }
  if (readable) {
    view.idField = fmtID(record.ID);
    view.passwordField = record.Password.empty() ? std::string(text::kNoDash) : record.Password;
    if (record.InSession) {
      view.statusLine = text::kSession;
    } else if (record.Connected) {
      view.statusLine = text::kOnlineService;
    } else {
      view.statusLine = offlineText(record.Err);
    }
  } else {
    view.idField = text::kNoDash;
    view.passwordField = text::kNoDash;
    // The service is installed but its file could not be read, so it is shown as starting. The
    // button and the fixed-access text below still come from `record` as that read left it.
    view.statusLine = text::kServiceStarting;
  }
  view.disconnectEnabled = record.InSession && !disconnectPending;
  view.unattendedText = record.HasFixed ? text::kFixedShort : text::kNoFixed;
  return view;
}

MainFormView missingConfigView() {
  MainFormView view;
  view.idField = text::kNoDash;
  view.passwordField = text::kNoDash;
  view.statusLine = text::kNotSetUp;
  return view;
}

std::optional<std::uint32_t> statusLineColour(bool active, bool inSession, bool connected) {
  if (!active) return std::nullopt;
  return statusColour(inSession, connected);
}

ServiceSection serviceSection(bool installed) {
  if (installed) return {text::kServiceActive, text::kServiceRemoveButton};
  return {text::kServiceInactive, text::kServiceSetUpButton};
}

std::string tipText(bool inSession, std::string_view id) {
  if (inSession) return text::kTipSession;
  return text::kTipIdPrefix + fmtID(id);
}

}  // namespace ui
