/*
 * Pure helpers for values the shell code uses: the autostart command and its bytes, the tray tip
 * buffer, the tray clicks that show the window, and the trimming and checking of setup input. They
 * work on UTF-16 text so the Windows code can pass it on unchanged.
 */
#include "ui/shell_values.h"

#include <algorithm>

#include "ui/texts.h"

namespace ui {
namespace {

// The White_Space property of Unicode, as far as it lies in UTF-16 single units.
bool isSpace(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::u16string autostartCommand(std::u16string_view exePath) {
  // Quoting keeps a path with spaces as one argument ahead of the -tray switch.
  std::u16string out = u"\"";
  out.append(exePath);
  out.append(u"\" -tray");
  return out;
}

std::vector<std::uint8_t> autostartData(std::u16string_view exePath) {
  const std::u16string command = autostartCommand(exePath);
  std::vector<std::uint8_t> data;
  data.reserve((command.size() + 1) * 2);
  // Each unit is written low byte first, so "Ab" gives 0x41 0x00 0x62 0x00, followed by two zero
  // bytes that end the string.
  for (char16_t unit : command) {
    data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    data.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  data.push_back(0);
  data.push_back(0);
  return data;
}

// The value counts as present only when the query returned zero and some data.
bool autostartPresent(long queryResult, std::uint32_t dataSize) { return queryResult == 0 && dataSize != 0; }

std::array<char16_t, kTipUnits> tipBuffer(std::u16string_view tip) {
  std::array<char16_t, kTipUnits> buffer{};
  // The text and its NUL, at most kTipUnits - 1 units; the rest stays zero.
  const std::size_t n = std::min(tip.size() + 1, kTipUnits - 1);
  // A tip longer than the buffer is cut to kTipUnits - 1 units, leaving the last unit zero as its
  // NUL.
  std::copy_n(tip.begin(), std::min(n, tip.size()), buffer.begin());
  return buffer;
}

bool trayClickShows(std::uint32_t mouseMessage) {
  return mouseMessage == 0x0202 || mouseMessage == 0x0203 || mouseMessage == 0x0205;
}

std::u16string trimSpace(std::u16string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  // An all-space text stops with begin equal to end and gives an empty string.
  return std::u16string(text.substr(begin, end - begin));
}

SetupInput setupInput(std::u16string_view server, std::u16string_view code, std::u16string_view fingerprint) {
  SetupInput input{trimSpace(server), trimSpace(code), trimSpace(fingerprint), std::nullopt};
  // The fingerprint may be empty, but the server and the code may not.
  if (input.server.empty() || input.code.empty()) input.warning = text::kSetupMissingInput;
  return input;
}

}  // namespace ui
