// velmora.exe in window mode, driven from outside the way a user would: its
// controls, its window messages, its files and the test relay. Each test
// runs the program from a private folder with private data folders, so the
// configuration it writes next to itself stays there.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "config/config_files.h"
#include "records/config.h"
#include "support/cannot_run.h"
#include "ui/form_layout.h"
#include "ui/main_form_view.h"
#include "ui/texts.h"
#include "ws/conn.h"
#include "support/relay_info.h"
#include "support/wait_and_read.h"

#ifndef VELMORA_EXE
#error "VELMORA_EXE must name the executable under test"
#endif

namespace ui {
namespace {

using testsupport::WaitFor;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr wchar_t kWindowClass[] = L"KorvelTessaronClient";

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// A host path as Wine sees it (its Z: drive maps the host's root).
fs::path WinePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return fs::path(Wide(path));
  std::wstring out = L"Z:" + Wide(path);
  for (wchar_t& c : out) {
    if (c == L'/') c = L'\\';
  }
  return fs::path(out);
}

// Text of a control of another process (WM_GETTEXT is marshalled; edit
// controls keep their text to themselves).
std::string Text(HWND hwnd) {
  wchar_t buffer[1024] = {};
  DWORD_PTR length = 0;
  if (::SendMessageTimeoutW(hwnd, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                            5000, &length) == 0) {
    return "<no answer>";
  }
  return Narrow(std::wstring_view(buffer, length));
}

// GetWindowTextW, as the other process's window manager keeps it.
std::string WindowText(HWND hwnd) {
  wchar_t buffer[1024] = {};
  const int n = ::GetWindowTextW(hwnd, buffer, static_cast<int>(std::size(buffer)));
  return Narrow(std::wstring_view(buffer, n > 0 ? static_cast<std::size_t>(n) : 0));
}

std::string ClassOf(HWND hwnd) {
  wchar_t buffer[64] = {};
  ::GetClassNameW(hwnd, buffer, static_cast<int>(std::size(buffer)));
  std::string name = Narrow(buffer);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> out;
  for (HWND child = ::GetWindow(parent, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    out.push_back(child);
  }
  return out;
}

Rect ClientRectOf(HWND child, HWND parent) {
  RECT r;
  ::GetWindowRect(child, &r);
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  ::MapWindowPoints(nullptr, parent, corners, 2);
  return {corners[0].x, corners[0].y, corners[1].x - corners[0].x, corners[1].y - corners[0].y};
}

double ScreenScale() {
  HDC dc = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(dc, LOGPIXELSX);
  ::ReleaseDC(nullptr, dc);
  return displayScale(dpi);
}

std::optional<std::wstring> RunValue() {
  wchar_t data[2048] = {};
  DWORD size = sizeof(data);
  if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"KorvelTessaron",
                     RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(data);
}

void SetRunValue(const std::wstring& data) {
  ::RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"KorvelTessaron", REG_SZ,
                    data.c_str(), static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

void DeleteRunValue() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_SET_VALUE,
                      &key) == ERROR_SUCCESS) {
    ::RegDeleteValueW(key, L"KorvelTessaron");
    ::RegCloseKey(key);
  }
}

// A 24-bit BMP of the window's client area into $VELMORA_SCREENSHOTS, if set.
void Screenshot(HWND window, const std::string& name) {
  const char* dir = std::getenv("VELMORA_SCREENSHOTS");
  if (dir == nullptr || *dir == '\0') return;
  // Away from Wine's stand-in notification area in the top left corner.
  ::SetWindowPos(window, HWND_TOP, 240, 120, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  std::this_thread::sleep_for(300ms);  // let the other process paint
  // The client area: without a window manager nobody draws the frame.
  RECT r;
  ::GetClientRect(window, &r);
  ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;  // bottom-up, as BMP files store it
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY | CAPTUREBLT);
  ::GdiFlush();
  const DWORD stride = static_cast<DWORD>((w * 3 + 3) & ~3);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
  file.bfSize = file.bfOffBits + stride * static_cast<DWORD>(h);
  std::error_code ec;
  fs::create_directories(WinePath(dir), ec);
  std::ofstream out(WinePath(dir) / (name + ".bmp"), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof(file));
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
  out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(stride * static_cast<DWORD>(h)));
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
}

// The technician's side of a session, through the relay's "/hub/tech".
class Technician {
 public:
  static std::unique_ptr<Technician> Open(int port, const std::string& id, const std::string& password) {
    auto conn = ws::Conn::Dial("ws://127.0.0.1:" + std::to_string(port) + "/hub/tech", nullptr, 10s);
    if (!conn.ok()) {
      ADD_FAILURE() << conn.error().message();
      return nullptr;
    }
    (*conn)->ReadIdle = 20s;
    if (auto err = (*conn)->WriteText(R"({"t":"tech","id":")" + id + R"(","password":")" + password + R"("})")) {
      ADD_FAILURE() << err.message();
      return nullptr;
    }
    auto tech = std::make_unique<Technician>();
    tech->conn_ = std::move(*conn);
    return tech;
  }

  // The next message whose type is `type` (others are skipped), or "".
  std::string Await(const std::string& type) {
    for (;;) {
      auto message = conn_->Read();
      if (!message.ok()) return {};
      const std::string text(message->payload.begin(), message->payload.end());
      if (text.find("\"t\":\"" + type + "\"") != std::string::npos) return text;
    }
  }

 private:
  std::unique_ptr<ws::Conn> conn_;
};

class WindowModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("velmora-ui-" + std::to_string(random()));
    app_ = root_ / "app";
    appdata_ = root_ / "appdata";
    progdata_ = root_ / "progdata";
    for (const auto& dir : {app_, appdata_, progdata_}) fs::create_directories(dir);
    exe_ = app_ / "velmora.exe";
    std::error_code ec;
    fs::copy_file(WinePath(VELMORA_EXE), exe_, ec);
    ASSERT_FALSE(ec) << ec.message();
    // Inherited by every program this test starts.
    ::SetEnvironmentVariableW(L"APPDATA", appdata_.c_str());
    ::SetEnvironmentVariableW(L"ProgramData", progdata_.c_str());
    DeleteRunValue();
    scale_ = ScreenScale();
  }

  void TearDown() override {
    for (PROCESS_INFORMATION& pi : started_) {
      if (::WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(pi.hProcess, 1);
        ::WaitForSingleObject(pi.hProcess, 5000);
      }
      ::CloseHandle(pi.hProcess);
      ::CloseHandle(pi.hThread);
    }
    DeleteRunValue();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Starts the copy of velmora.exe; returns its index in started_.
  std::size_t Start(const std::wstring& args = L"") {
    std::wstring command = L"\"" + exe_.wstring() + L"\"";
    if (!args.empty()) command += L" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(::CreateProcessW(exe_.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 app_.c_str(), &si, &pi))
        << ::GetLastError();
    started_.push_back(pi);
    return started_.size() - 1;
  }

  DWORD Pid(std::size_t index) const { return started_[index].dwProcessId; }

  // The main window of the process, once it holds `controls` controls and
  // has had a moment to refresh and show itself.
  HWND MainWindow(std::size_t index, std::size_t controls = kMainForm.size()) {
    HWND found = nullptr;
    WaitFor([&] {
      for (HWND w = ::FindWindowW(kWindowClass, nullptr); w != nullptr;
           w = ::FindWindowExW(nullptr, w, kWindowClass, nullptr)) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(w, &pid);
        if (pid == Pid(index)) {
          found = w;
          return true;
        }
      }
      return false;
    });
    if (found == nullptr) return nullptr;
    EXPECT_TRUE(WaitFor([&] { return Children(found).size() == controls; })) << Children(found).size();
    std::this_thread::sleep_for(500ms);
    return found;
  }

  bool Ended(std::size_t index, std::chrono::milliseconds timeout = 10s, DWORD* code = nullptr) {
    if (::WaitForSingleObject(started_[index].hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
      return false;
    }
    if (code != nullptr) ::GetExitCodeProcess(started_[index].hProcess, code);
    return true;
  }

  // Waits for the program's "Velmora" message box, returns its text and
  // presses `button`.
  std::string AnswerMessageBox(std::size_t index, int button = IDOK) { return AnswerBoxOf(Pid(index), button); }

  // The same for a box of process `pid`, or of any other process when 0.
  std::string AnswerBoxOf(DWORD pid, int button = IDOK, std::chrono::milliseconds timeout = 20s) {
    HWND box = nullptr;
    std::pair<DWORD, HWND*> search(pid, &box);
    WaitFor([&] {
      box = nullptr;
      ::EnumWindows(
          [](HWND w, LPARAM param) -> BOOL {
            auto* self = reinterpret_cast<std::pair<DWORD, HWND*>*>(param);
            DWORD pid = 0;
            ::GetWindowThreadProcessId(w, &pid);
            const bool wanted = self->first == 0 ? pid != ::GetCurrentProcessId() : pid == self->first;
            if (wanted && ClassOf(w) == "#32770" && WindowText(w) == "Velmora" && ::IsWindowVisible(w)) {
              *self->second = w;
              return FALSE;
            }
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&search));
      return box != nullptr;
    }, timeout);
    if (box == nullptr) return "<no message box>";
    std::string text;
    for (HWND child : Children(box)) {
      if (ClassOf(child) == "STATIC") {
        const std::string t = Text(child);
        if (t.size() > text.size()) text = t;
      }
    }
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    WaitFor([&] { return !::IsWindow(box); }, 5s);
    return text;
  }

  // The controls of `form` in table order, matched by class and place;
  // checks class, style, place, ID and creation order.
  std::vector<HWND> CheckForm(HWND main, std::span<const ControlTemplate> form) {
    const std::vector<HWND> children = Children(main);
    std::vector<HWND> matched;
    std::vector<std::size_t> order;
    for (const ControlTemplate& item : form) {
      SCOPED_TRACE(std::string(item.text) + " / " + std::string(item.className));
      HWND hit = nullptr;
      for (std::size_t i = 0; i < children.size(); ++i) {
        if (ClassOf(children[i]) == item.className && ClientRectOf(children[i], main) == scaledRect(item, scale_)) {
          hit = children[i];
          order.push_back(i);
          break;
        }
      }
      EXPECT_NE(hit, nullptr) << "no control at the table's place";
      matched.push_back(hit);
      if (hit == nullptr) continue;
      const auto style = static_cast<std::uint32_t>(::GetWindowLongW(hit, GWL_STYLE));
      // Edit controls take WS_BORDER out of the window's style and draw the
      // border themselves.
      std::uint32_t wanted = kChildVisible | item.style;
      if (item.className == "EDIT") wanted &= ~static_cast<std::uint32_t>(WS_BORDER);
      EXPECT_EQ(style & wanted, wanted) << std::hex << style;
      if (item.className == "EDIT" && (item.style & ES_READONLY) != 0) {
        EXPECT_EQ(style & WS_BORDER, 0u);
      }
      EXPECT_EQ(::GetDlgCtrlID(hit), item.id);
    }
    EXPECT_EQ(children.size(), form.size());
    // Made in table order: the sibling order runs the same way or exactly backwards.
    bool forward = true, backward = true;
    for (std::size_t i = 1; i < order.size(); ++i) {
      forward = forward && order[i] > order[i - 1];
      backward = backward && order[i] < order[i - 1];
    }
    EXPECT_TRUE(forward || backward);
    // The fonts cannot be read from another process under Wine (WM_GETFONT
    // answers 0 across processes); the table test checks them, the
    // screenshots show them.
    return matched;
  }

  static HWND ByRole(std::span<const ControlTemplate> form, const std::vector<HWND>& hwnds, ui::Role role) {
    for (std::size_t i = 0; i < form.size(); ++i) {
      if (form[i].role == role) return hwnds[i];
    }
    return nullptr;
  }

  void ExpectStaticTexts(std::span<const ControlTemplate> form, const std::vector<HWND>& hwnds) {
    for (std::size_t i = 0; i < form.size(); ++i) {
      if (form[i].role != ui::Role::kNone || hwnds[i] == nullptr) continue;
      EXPECT_EQ(WindowText(hwnds[i]), form[i].text);
    }
  }

  void WriteConfig(const std::string& server, const std::string& code) {
    ASSERT_TRUE(config::saveClientConfig(server, code, "", app_, appdata_).ok());
  }

  std::string LogText() {
    std::ifstream in(progdata_ / "KorvelTessaron" / "service.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_, app_, appdata_, progdata_, exe_;
  double scale_ = 1.0;
  std::vector<PROCESS_INFORMATION> started_;
};

const std::span<const ControlTemplate> kMain(kMainForm);
const std::span<const ControlTemplate> kSetup(kSetupForm);

TEST_F(WindowModeTest, SetupThenOnlineSessionDisconnectSecondStartAutostartAndQuit) {
  const int port = testsupport::RelayPort(testsupport::RelayInfo(), "ws");
  if (port == 0) VELMORA_CANNOT_RUN("VELMORA_RELAY not set");
  const std::size_t first = Start();
  HWND main = MainWindow(first, kSetupForm.size());
  ASSERT_NE(main, nullptr);

  // The window: its class, title and client size.
  EXPECT_EQ(WindowText(main), "Velmora");
  RECT client;
  ::GetClientRect(main, &client);
  EXPECT_EQ((Size{client.right, client.bottom}), clientSize(scale_));
  EXPECT_TRUE(::IsWindowVisible(main));

  // The setup form, then "Einrichten" with only a server address.
  std::vector<HWND> setup = CheckForm(main, kSetup);
  ExpectStaticTexts(kSetup, setup);
  Screenshot(main, "setup-form");
  const std::string server = "ws://127.0.0.1:" + std::to_string(port) + "/hub";
  ::SendMessageW(ByRole(kSetup, setup, ui::Role::kServerField), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(Wide("  " + server + " ").c_str()));
  HWND setupButton = setup[8];
  ::PostMessageW(setupButton, BM_CLICK, 0, 0);
  EXPECT_EQ(AnswerMessageBox(first), text::kSetupMissingInput);
  EXPECT_EQ(Children(main).size(), kSetupForm.size());
  EXPECT_FALSE(fs::exists(app_ / "korvel-client.json"));

  // Filled in: saved next to the program, trimmed, and the main form follows.
  ::SendMessageW(ByRole(kSetup, setup, ui::Role::kCodeField), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"\tTEST-CODE "));
  ::PostMessageW(setupButton, BM_CLICK, 0, 0);
  EXPECT_EQ(AnswerMessageBox(first), text::kSetupSaved);
  const core::Config saved = config::loadConfig(app_, fs::path(L"nowhere"));
  EXPECT_EQ(saved.Server, server);
  EXPECT_EQ(saved.Enroll, "TEST-CODE");
  EXPECT_EQ(saved.Fingerprint, "");

  std::vector<HWND> form = CheckForm(main, kMain);
  ExpectStaticTexts(kMain, form);
  HWND idField = ByRole(kMain, form, ui::Role::kIdField);
  HWND passwordField = ByRole(kMain, form, ui::Role::kPasswordField);
  HWND statusLine = ByRole(kMain, form, ui::Role::kStatusLine);
  HWND disconnect = ByRole(kMain, form, ui::Role::kDisconnectButton);
  HWND autostart = ByRole(kMain, form, ui::Role::kAutostartBox);
  ASSERT_NE(statusLine, nullptr);

  // Logged in at the relay: grouped ID, password, "Online und bereit".
  EXPECT_TRUE(WaitFor([&] { return Text(statusLine) == text::kOnline; })) << Text(statusLine);
  const core::State state = config::loadState(appdata_ / "KorvelTessaron");
  ASSERT_EQ(state.DeviceID.size(), 9u);
  EXPECT_EQ(Text(idField), fmtID(state.DeviceID));
  const std::string password = Text(passwordField);
  EXPECT_EQ(password.size(), 8u);
  EXPECT_FALSE(::IsWindowEnabled(disconnect));
  EXPECT_EQ(WindowText(ByRole(kMain, form, ui::Role::kUnattendedText)), text::kNoFixed);
  EXPECT_EQ(WindowText(ByRole(kMain, form, ui::Role::kServiceText)), serviceSection(false).text);
  EXPECT_EQ(WindowText(ByRole(kMain, form, ui::Role::kServiceButton)), serviceSection(false).button);
  EXPECT_EQ(LogText().find("Fenster:"), std::string::npos) << LogText();  // the setup logs nothing
  Screenshot(main, "main-online");

  // Closing with X only hides the window while the icon exists.
  ::PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return !::IsWindowVisible(main); }));
  EXPECT_FALSE(Ended(first, 0ms));

  // A technician session brings the hidden window on screen, without focus.
  auto tech = Technician::Open(port, state.DeviceID, password);
  ASSERT_NE(tech, nullptr);
  EXPECT_NE(tech->Await("accept"), "");
  EXPECT_TRUE(WaitFor([&] { return Text(statusLine) == text::kSession; })) << Text(statusLine);
  EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(main) != FALSE; }));
  EXPECT_NE(::GetForegroundWindow(), main);
  EXPECT_TRUE(WaitFor([&] { return ::IsWindowEnabled(disconnect) != FALSE; }));
  Screenshot(main, "main-session");

  // The disconnect button ends the session; the window stays on screen.
  ::PostMessageW(disconnect, BM_CLICK, 0, 0);
  EXPECT_NE(tech->Await("end"), "");
  EXPECT_TRUE(WaitFor([&] { return Text(statusLine) == text::kOnline; })) << Text(statusLine);
  EXPECT_FALSE(::IsWindowEnabled(disconnect));
  EXPECT_TRUE(::IsWindowVisible(main));

  // A second start calls the hidden first window back and ends silently.
  ::PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return !::IsWindowVisible(main); }));
  const std::size_t second = Start();
  DWORD code = 99;
  EXPECT_TRUE(Ended(second, 10s, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(main) != FALSE; }));

  // "Minimieren" minimises.
  ::PostMessageW(form[12], BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return ::IsIconic(main) != FALSE; }));
  ::PostMessageW(main, WM_APP + 3, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return ::IsIconic(main) == FALSE; }));

  // The autostart box writes and deletes the Run value.
  ::PostMessageW(autostart, BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitFor([] { return RunValue().has_value(); }));
  EXPECT_EQ(Narrow(RunValue().value_or(L"")), "\"" + Narrow(exe_.wstring()) + "\" -tray");
  EXPECT_EQ(::SendMessageW(autostart, BM_GETCHECK, 0, 0), BST_CHECKED);
  ::PostMessageW(autostart, BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitFor([] { return !RunValue().has_value(); }));

  // "Beenden" ends the program.
  ::PostMessageW(form[13], BM_CLICK, 0, 0);
  EXPECT_TRUE(Ended(first, 10s, &code));
  EXPECT_EQ(code, 0u);
}

TEST_F(WindowModeTest, RefusedEnrollmentShowsTheServersComplaint) {
  const int port = testsupport::RelayPort(testsupport::RelayInfo(), "ws");
  if (port == 0) VELMORA_CANNOT_RUN("VELMORA_RELAY not set");
  WriteConfig("ws://127.0.0.1:" + std::to_string(port) + "/hub", "FALSCH");
  const std::size_t first = Start();
  HWND main = MainWindow(first);
  ASSERT_NE(main, nullptr);
  std::vector<HWND> form = CheckForm(main, kMain);
  HWND statusLine = ByRole(kMain, form, ui::Role::kStatusLine);
  ASSERT_NE(statusLine, nullptr);
  const std::string expected = std::string(text::kOffline) + "\nDer Server hat den Einrichtungscode abgelehnt.";
  EXPECT_TRUE(WaitFor([&] { return Text(statusLine) == expected; })) << Text(statusLine);
  EXPECT_EQ(Text(ByRole(kMain, form, ui::Role::kIdField)), "–");
  EXPECT_EQ(Text(ByRole(kMain, form, ui::Role::kPasswordField)).size(), 8u);
  EXPECT_FALSE(::IsWindowEnabled(ByRole(kMain, form, ui::Role::kDisconnectButton)));
  EXPECT_NE(LogText().find(text::kLogOwnConnection), std::string::npos) << LogText();
  Screenshot(main, "main-offline-enrollment-refused");
}

TEST_F(WindowModeTest, AnAutostartEntryIsPointedAtThisProgramAnEmptyOneLeftAlone) {
  WriteConfig("ws://127.0.0.1:9/hub", "CODE");  // nothing listens there
  SetRunValue(L"\"C:\\Alt\\velmora.exe\" -tray");
  std::size_t index = Start();
  HWND main = MainWindow(index);
  ASSERT_NE(main, nullptr);
  std::vector<HWND> form = CheckForm(main, kMain);
  EXPECT_EQ(Narrow(RunValue().value_or(L"")), "\"" + Narrow(exe_.wstring()) + "\" -tray");
  EXPECT_EQ(::SendMessageW(ByRole(kMain, form, ui::Role::kAutostartBox), BM_GETCHECK, 0, 0), BST_CHECKED);
  ::PostMessageW(form[13], BM_CLICK, 0, 0);
  ASSERT_TRUE(Ended(index));

  // An empty value is no autostart: unchecked and not touched.
  HKEY key = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_SET_VALUE,
                            &key),
            ERROR_SUCCESS);
  ::RegSetValueExW(key, L"KorvelTessaron", 0, REG_SZ, nullptr, 0);
  ::RegCloseKey(key);
  index = Start();
  main = MainWindow(index);
  ASSERT_NE(main, nullptr);
  form = CheckForm(main, kMain);
  EXPECT_EQ(::SendMessageW(ByRole(kMain, form, ui::Role::kAutostartBox), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  DWORD size = 99;
  EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"KorvelTessaron",
                           RRF_RT_ANY, nullptr, nullptr, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);
}

TEST_F(WindowModeTest, ServiceFilesWithoutTheServiceShowTheServiceViewAndNoConnection) {
  fs::create_directories(progdata_ / "KorvelTessaron");
  std::ofstream(progdata_ / "KorvelTessaron" / "state.json") << "{}";
  const std::size_t first = Start();
  HWND main = MainWindow(first);
  ASSERT_NE(main, nullptr);
  std::vector<HWND> form = CheckForm(main, kMain);
  ExpectStaticTexts(kMain, form);
  EXPECT_TRUE(WaitFor([&] { return Text(ByRole(kMain, form, ui::Role::kStatusLine)) == text::kServiceMissing; }));
  EXPECT_EQ(Text(ByRole(kMain, form, ui::Role::kIdField)), "–");
  EXPECT_EQ(Text(ByRole(kMain, form, ui::Role::kPasswordField)), "–");
  EXPECT_FALSE(::IsWindowEnabled(ByRole(kMain, form, ui::Role::kDisconnectButton)));
  EXPECT_EQ(WindowText(ByRole(kMain, form, ui::Role::kServiceButton)), serviceSection(false).button);
  EXPECT_NE(LogText().find(text::kLogServiceView), std::string::npos) << LogText();
  EXPECT_FALSE(fs::exists(appdata_ / "KorvelTessaron" / "state.json"));  // no client was made
}

TEST_F(WindowModeTest, TrayStartIsHiddenUntilTheIconIsClicked) {
  const std::size_t first = Start(L"-tray");
  HWND main = MainWindow(first, kSetupForm.size());
  ASSERT_NE(main, nullptr);
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(::IsWindowVisible(main));
  ::PostMessageW(main, WM_APP + 2, 1, WM_MOUSEMOVE);
  ::PostMessageW(main, WM_APP + 2, 1, WM_LBUTTONDOWN);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(::IsWindowVisible(main));
  ::PostMessageW(main, WM_APP + 2, 1, WM_RBUTTONUP);
  EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(main) != FALSE; }));
  // The setup form has no quit button; with the icon, X only hides.
  ::PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return !::IsWindowVisible(main); }));
  EXPECT_FALSE(Ended(first, 200ms));
}

// A service entry as the installation leaves it (never started here), so
// that the window takes the service view; removed again unless it was there.
class ScopedServiceEntry {
 public:
  explicit ScopedServiceEntry(const fs::path& exe) {
    manager_ = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager_ == nullptr) return;
    const std::wstring command = L"\"" + exe.wstring() + L"\" -service";
    service_ = ::CreateServiceW(manager_, L"KorvelTessaron", L"Velmora", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, command.c_str(), nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    ok_ = service_ != nullptr || ::GetLastError() == ERROR_SERVICE_EXISTS;
  }
  ~ScopedServiceEntry() {
    if (service_ != nullptr) {
      ::DeleteService(service_);
      ::CloseServiceHandle(service_);
    }
    if (manager_ != nullptr) ::CloseServiceHandle(manager_);
  }
  bool ok() const { return ok_; }

 private:
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
  bool ok_ = false;
};

TEST_F(WindowModeTest, ServiceViewReadsTheStatusFileAndWritesTheCommandFile) {
  ScopedServiceEntry entry(exe_);
  ASSERT_TRUE(entry.ok()) << ::GetLastError();
  const fs::path machine = progdata_ / "KorvelTessaron";
  fs::create_directories(machine);
  const auto writeStatus = [&](const std::string& json) {
    std::ofstream(machine / "status.json.tmp", std::ios::binary | std::ios::trunc) << json;
    fs::rename(machine / "status.json.tmp", machine / "status.json");
  };
  writeStatus(R"({"id":"555666777","password":"pw2345ab","connected":true,"inSession":true,"hasFixed":true,"err":""})");

  const std::size_t first = Start();
  HWND main = MainWindow(first);
  ASSERT_NE(main, nullptr);
  std::vector<HWND> form = CheckForm(main, kMain);
  ExpectStaticTexts(kMain, form);
  HWND statusLine = ByRole(kMain, form, ui::Role::kStatusLine);
  HWND disconnect = ByRole(kMain, form, ui::Role::kDisconnectButton);
  ASSERT_NE(statusLine, nullptr);

  EXPECT_TRUE(WaitFor([&] { return Text(statusLine) == text::kSession; })) << Text(statusLine);
  EXPECT_EQ(Text(ByRole(kMain, form, ui::Role::kIdField)), "555 666 777");
  EXPECT_EQ(Text(ByRole(kMain, form, ui::Role::kPasswordField)), "pw2345ab");
  EXPECT_TRUE(::IsWindowEnabled(disconnect));
  EXPECT_EQ(WindowText(ByRole(kMain, form, ui::Role::kUnattendedText)), text::kFixedShort);
  EXPECT_EQ(WindowText(ByRole(kMain, form, ui::Role::kServiceText)), serviceSection(true).text);
  EXPECT_EQ(WindowText(ByRole(kMain, form, ui::Role::kServiceButton)), serviceSection(true).button);
  EXPECT_NE(LogText().find(text::kLogServiceView), std::string::npos) << LogText();
  Screenshot(main, "main-service-view-session");

  // The disconnect button only writes the command file.
  ::PostMessageW(disconnect, BM_CLICK, 0, 0);
  std::string command;
  EXPECT_TRUE(WaitFor([&] {
    std::ifstream in(machine / "command.txt", std::ios::binary);
    command.assign(std::istreambuf_iterator<char>(in), {});
    return !command.empty();
  }));
  EXPECT_EQ(command, "disconnect");

  // The agent's next status, then a missing and a broken file.
  writeStatus(R"({"id":"555666777","password":"","connected":true,"inSession":false,"hasFixed":false,"err":""})");
  EXPECT_TRUE(WaitFor([&] { return Text(statusLine) == text::kOnlineService; })) << Text(statusLine);
  EXPECT_EQ(Text(ByRole(kMain, form, ui::Role::kPasswordField)), "–");
  EXPECT_FALSE(::IsWindowEnabled(disconnect));
  EXPECT_EQ(WindowText(ByRole(kMain, form, ui::Role::kUnattendedText)), text::kNoFixed);
  fs::remove(machine / "status.json");
  EXPECT_TRUE(WaitFor([&] { return Text(statusLine) == text::kServiceStarting; })) << Text(statusLine);
  EXPECT_EQ(Text(ByRole(kMain, form, ui::Role::kIdField)), "–");
  writeStatus("{\"id\":");
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(Text(statusLine), text::kServiceStarting);

  // Removing the service asks first; "No" does nothing.
  ::PostMessageW(ByRole(kMain, form, ui::Role::kServiceButton), BM_CLICK, 0, 0);
  EXPECT_EQ(AnswerMessageBox(first, IDNO), text::kServiceRemoveQuestion);
  EXPECT_FALSE(Ended(first, 0ms));
}

// The ProgramData that the service control manager gives its services
// (under Wine it differs from a user process's).
fs::path ServiceProgramData() {
  using CreateBlock = BOOL(WINAPI*)(void**, HANDLE, BOOL);
  using DestroyBlock = BOOL(WINAPI*)(void*);
  HMODULE userenv = ::LoadLibraryExW(L"userenv.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (userenv == nullptr) return L"C:\\ProgramData";
  auto create = reinterpret_cast<CreateBlock>(reinterpret_cast<void*>(::GetProcAddress(userenv, "CreateEnvironmentBlock")));
  auto destroy =
      reinterpret_cast<DestroyBlock>(reinterpret_cast<void*>(::GetProcAddress(userenv, "DestroyEnvironmentBlock")));
  fs::path result = L"C:\\ProgramData";
  void* block = nullptr;
  if (create == nullptr || destroy == nullptr || !create(&block, nullptr, FALSE)) return result;
  for (const wchar_t* entry = static_cast<const wchar_t*>(block); *entry; entry += std::wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    if (text.size() > 12 && ::CompareStringOrdinal(text.data(), 12, L"ProgramData=", 12, TRUE) == CSTR_EQUAL) {
      result = std::wstring(text.substr(12));
    }
  }
  destroy(block);
  return result;
}

bool ServiceExists() {
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return false;
  SC_HANDLE service = ::OpenServiceW(manager, L"KorvelTessaron", SERVICE_QUERY_STATUS);
  if (service != nullptr) ::CloseServiceHandle(service);
  ::CloseServiceHandle(manager);
  return service != nullptr;
}

// The real thing: the window's service button installs the service through
// the elevated copy, the service's agent logs in at the relay, the window
// shows what the agent writes and ends its session through the command
// file; the button then removes the service again.
TEST_F(WindowModeTest, ServiceButtonInstallsAndTheWindowFollowsTheAgent) {
  const int port = testsupport::RelayPort(testsupport::RelayInfo(), "ws");
  if (port == 0) VELMORA_CANNOT_RUN("VELMORA_RELAY not set");
  ASSERT_FALSE(ServiceExists()) << "a service from an earlier run is still installed";
  // The service and its agent use the system's ProgramData; so does the window here.
  progdata_ = ServiceProgramData();
  ::SetEnvironmentVariableW(L"ProgramData", progdata_.c_str());
  const fs::path machine = progdata_ / "KorvelTessaron";
  std::error_code ec;
  for (const char* name : {"korvel-client.json", "state.json", "status.json", "command.txt"}) fs::remove(machine / name, ec);
  ASSERT_TRUE(config::saveClientConfig("ws://127.0.0.1:" + std::to_string(port) + "/hub", "TEST-CODE", "",
                                       fs::path(L"Q:\\nowhere"), machine)
                  .ok());

  // The configuration in the machine data directory alone makes the service view.
  const std::size_t first = Start();
  HWND main = MainWindow(first);
  ASSERT_NE(main, nullptr);
  std::vector<HWND> form = CheckForm(main, kMain);
  HWND statusLine = ByRole(kMain, form, ui::Role::kStatusLine);
  HWND disconnect = ByRole(kMain, form, ui::Role::kDisconnectButton);
  HWND serviceButton = ByRole(kMain, form, ui::Role::kServiceButton);
  ASSERT_NE(statusLine, nullptr);
  EXPECT_TRUE(WaitFor([&] { return Text(statusLine) == text::kServiceMissing; })) << Text(statusLine);

  // The service button starts the copy that installs (Wine does not ask for elevation).
  ::PostMessageW(serviceButton, BM_CLICK, 0, 0);
  const std::string installed = AnswerBoxOf(0, IDOK, 60s);
  EXPECT_NE(installed.find("Dienst"), std::string::npos) << installed;
  EXPECT_TRUE(WaitFor([] { return ServiceExists(); }));
  EXPECT_TRUE(WaitFor([&] { return WindowText(serviceButton) == serviceSection(true).button; }));

  // The agent logs in; the window shows its ID and password.
  EXPECT_TRUE(WaitFor([&] { return Text(statusLine) == text::kOnlineService; }, 60s)) << Text(statusLine);
  const std::string id = Text(ByRole(kMain, form, ui::Role::kIdField));
  const std::string password = Text(ByRole(kMain, form, ui::Role::kPasswordField));
  std::string digits;
  for (char c : id) {
    if (c != ' ') digits.push_back(c);
  }
  EXPECT_EQ(id, fmtID(digits));
  EXPECT_EQ(digits.size(), 9u);
  EXPECT_EQ(password.size(), 8u);
  Screenshot(main, "main-service-view-online");

  // A session through the agent; the window's button ends it via command.txt.
  auto tech = Technician::Open(port, digits, password);
  ASSERT_NE(tech, nullptr);
  EXPECT_NE(tech->Await("accept"), "");
  EXPECT_TRUE(WaitFor([&] { return Text(statusLine) == text::kSession; })) << Text(statusLine);
  EXPECT_TRUE(WaitFor([&] { return ::IsWindowEnabled(disconnect) != FALSE; }));
  ::PostMessageW(disconnect, BM_CLICK, 0, 0);
  EXPECT_NE(tech->Await("end"), "");
  EXPECT_TRUE(WaitFor([&] { return Text(statusLine) == text::kOnlineService; })) << Text(statusLine);
  EXPECT_FALSE(::IsWindowEnabled(disconnect));

  // Removal asks first, then the copy removes the service.
  ::PostMessageW(serviceButton, BM_CLICK, 0, 0);
  EXPECT_EQ(AnswerMessageBox(first, IDYES), text::kServiceRemoveQuestion);
  EXPECT_EQ(AnswerBoxOf(0, IDOK, 60s), "Dienst entfernt.");
  EXPECT_TRUE(WaitFor([] { return !ServiceExists(); }));
  EXPECT_TRUE(WaitFor([&] { return Text(statusLine) == text::kServiceMissing; })) << Text(statusLine);
  EXPECT_TRUE(WaitFor([&] { return WindowText(serviceButton) == serviceSection(false).button; }));

  ::PostMessageW(form[13], BM_CLICK, 0, 0);
  EXPECT_TRUE(Ended(first));
  for (const char* name : {"korvel-client.json", "state.json", "status.json", "command.txt"}) fs::remove(machine / name, ec);
}

// Wine takes the display's DPI from this value when a process starts.
class ScopedLogPixels {
 public:
  explicit ScopedLogPixels(DWORD dpi) {
    DWORD size = sizeof(old_);
    had_ = ::RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", RRF_RT_REG_DWORD, nullptr,
                          &old_, &size) == ERROR_SUCCESS;
    Set(dpi);
  }
  ~ScopedLogPixels() {
    if (had_) {
      Set(old_);
    } else {
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels");
    }
  }

 private:
  static void Set(DWORD dpi) {
    ::RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &dpi, sizeof(dpi));
  }
  DWORD old_ = 96;
  bool had_ = false;
};

TEST_F(WindowModeTest, At120And144DpiEverythingGrowsWithTheScale) {
  struct Case {
    DWORD dpi;
    Size client;
  };
  for (const Case& c : {Case{120, {500, 565}}, Case{144, {600, 678}}}) {
    SCOPED_TRACE(c.dpi);
    ScopedLogPixels dpi(c.dpi);
    const std::size_t index = Start();
    HWND main = MainWindow(index, kSetupForm.size());
    ASSERT_NE(main, nullptr);
    RECT client;
    ::GetClientRect(main, &client);
    if (client.right == 400) VELMORA_NOT_ON_THIS_PLATFORM("this Wine does not take LogPixels from the registry");
    EXPECT_EQ((Size{client.right, client.bottom}), c.client);
    scale_ = displayScale(static_cast<int>(c.dpi));
    CheckForm(main, kSetup);
    ::TerminateProcess(started_[index].hProcess, 0);
    EXPECT_TRUE(Ended(index));
  }
}

}  // namespace
}  // namespace ui
