#pragma once
// Values the window hands to the shell and the registry: the autostart
// entry's data, the notification icon's tip buffer, the clicks on the icon,
// and the setup form's inputs. Pure.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

inline constexpr char16_t kRunKeyPath[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char16_t kRunValueName[] = u"KorvelTessaron";

// The command line Windows runs at logon: "\"<exe>\" -tray".
std::u16string autostartCommand(std::u16string_view exePath);
// REG_SZ data of that command: UTF-16LE with its terminating NUL; the byte
// count is the size of the result.
std::vector<std::uint8_t> autostartData(std::u16string_view exePath);
// Whether RegQueryValueExW's answer means autostart is on: success and data
// that is not empty. The content is not compared.
bool autostartPresent(long queryResult, std::uint32_t dataSize);

// szTip of NOTIFYICONDATAW: cleared, then the text with its NUL but at most
// 127 units, so the tip always ends with a NUL.
inline constexpr std::size_t kTipUnits = 128;
std::array<char16_t, kTipUnits> tipBuffer(std::u16string_view tip);

// The mouse messages on the icon that bring the window back: left button up,
// left double click, right button up.
bool trayClickShows(std::uint32_t mouseMessage);

// Leading and trailing Unicode white space removed.
std::u16string trimSpace(std::u16string_view text);

// The setup form's three inputs, trimmed; `warning` set when the server
// address or the code is missing (nothing may be saved then).
struct SetupInput {
  std::u16string server;
  std::u16string code;
  std::u16string fingerprint;
  std::optional<std::string> warning;
};
SetupInput setupInput(std::u16string_view server, std::u16string_view code, std::u16string_view fingerprint);

}  // namespace ui
