// Capture under a real (Wine) desktop: GDI pixels at the right place, the
// frame's layout and lifetime, the DXGI fallback, and the platform's worker.
#include <windows.h>

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "capture/capture_log.h"
#include "support/cannot_run.h"
#include "win/desktop_win.h"
#include "win/dxgi_capturer_win.h"
#include "win/gdi_capturer_win.h"
#include "win/win_platform_win.h"
#include "win/test_window_win.h"

namespace win {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

constexpr int kWinX = 300, kWinY = 200, kWinW = 160, kWinH = 100;

struct Bgr {
  std::uint8_t b, g, r;
  bool operator==(const Bgr&) const = default;
};
void PrintTo(const Bgr& c, std::ostream* os) { *os << "bgr(" << +c.b << "," << +c.g << "," << +c.r << ")"; }

// The colour at desktop position (dx, dy) in a frame that starts at `rect`.
Bgr At(const core::Frame& frame, const core::ScreenRect& rect, int dx, int dy) {
  const auto x = dx - rect.x, y = dy - rect.y;
  const auto at = static_cast<std::size_t>((y * frame.W + x) * 4);
  return {frame.Pix[at], frame.Pix[at + 1], frame.Pix[at + 2]};
}

constexpr Bgr kRed{0, 0, 255};
constexpr Bgr kBlue{255, 0, 0};

class GdiCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.ok());
    ::SetCursorPos(5, 5);  // away from the window
    testing::PaintedWindow::Pump();
  }
  testing::PaintedWindow window_{kWinX, kWinY, kWinW, kWinH};
  std::vector<std::string> lines_;
  capture::CaptureLog log_{[this](const std::string& l) { lines_.push_back(l); }, "Default"};
  GdiCapturer gdi_{log_};
};

TEST_F(GdiCaptureTest, ShowsThePaintedWindowWhereItIs) {
  auto shot = gdi_.Capture();
  ASSERT_TRUE(shot.ok()) << shot.error().message();
  const core::ScreenRect screen{::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN),
                                   ::GetSystemMetrics(SM_CXVIRTUALSCREEN), ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  EXPECT_EQ(shot->rect, screen);
  EXPECT_EQ(shot->frame.W, screen.w);
  EXPECT_EQ(shot->frame.H, screen.h);
  ASSERT_EQ(shot->frame.Pix.size(), static_cast<std::size_t>(screen.w * screen.h * 4));

  // Corners and middles of both halves, inset by one pixel.
  for (auto [dx, dy] : {std::pair{kWinX + 1, kWinY + 1}, {kWinX + kWinW / 2 - 2, kWinY + kWinH - 2},
                        {kWinX + 40, kWinY + 50}}) {
    EXPECT_EQ(At(shot->frame, shot->rect, dx, dy), kRed) << dx << "," << dy;
  }
  for (auto [dx, dy] : {std::pair{kWinX + kWinW / 2 + 1, kWinY + 1}, {kWinX + kWinW - 2, kWinY + kWinH - 2},
                        {kWinX + 120, kWinY + 50}}) {
    EXPECT_EQ(At(shot->frame, shot->rect, dx, dy), kBlue) << dx << "," << dy;
  }
  // Just outside the window it is not our red.
  EXPECT_NE(At(shot->frame, shot->rect, kWinX - 2, kWinY + 50), kRed);
  EXPECT_THAT(lines_, ElementsAre("Bild ok (GDI) " + std::to_string(screen.w) + "x" + std::to_string(screen.h) +
                                  " auf Desktop \"Default\""));
  // Later captures reuse everything and log nothing.
  ASSERT_TRUE(gdi_.Capture().ok());
  EXPECT_EQ(lines_.size(), 1u);
}

TEST_F(GdiCaptureTest, DrawsTheRealPointerWithItsHotspotOnThePointer) {
  const int px = kWinX + 20, py = kWinY + 20;
  ::SetCursorPos(px, py);
  testing::PaintedWindow::Pump();
  auto shot = gdi_.Capture();
  ASSERT_TRUE(shot.ok());
  CURSORINFO ci = {};
  ci.cbSize = sizeof ci;
  ASSERT_TRUE(::GetCursorInfo(&ci));
  if (!(ci.flags & CURSOR_SHOWING) || ci.hCursor == nullptr) VELMORA_NOT_ON_THIS_PLATFORM("no pointer showing");
  // The arrow's hotspot is its tip: some of it is drawn right-below the
  // pointer, nothing of it left-above.
  int changed_below = 0, changed_above = 0;
  for (int dy = 0; dy < 12; ++dy) {
    for (int dx = 0; dx < 12; ++dx) {
      changed_below += At(shot->frame, shot->rect, px + dx, py + dy) != kRed;
      changed_above += At(shot->frame, shot->rect, px - 1 - dx, py - 1 - dy) != kRed;
    }
  }
  EXPECT_GT(changed_below, 10);
  EXPECT_EQ(changed_above, 0);
}

TEST_F(GdiCaptureTest, FrameOutlivesARelease) {
  auto shot = gdi_.Capture();
  ASSERT_TRUE(shot.ok());
  const std::vector<std::uint8_t> before(shot->frame.Pix.begin(), shot->frame.Pix.end());
  gdi_.Release();  // what a desktop switch does
  EXPECT_EQ(std::memcmp(before.data(), shot->frame.Pix.data(), before.size()), 0);
  gdi_.DropRetired();
  auto again = gdi_.Capture();  // remade
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(At(again->frame, again->rect, kWinX + 40, kWinY + 50), kRed);
}

TEST(DxgiUnderWineTest, DuplicationIsNotImplemented) {
  auto dup = OpenDxgiDuplication();
  ASSERT_FALSE(dup.ok()) << "Wine duplicated the desktop: this test expects E_NOTIMPL";
  EXPECT_EQ(dup.error().message(), "DuplicateOutput fehlgeschlagen");
}

// The whole platform with a fake clock under Wine, which cannot duplicate:
// one open (no repeated tries), GDI serves, two log lines; DXGI is tried
// again after 1.5 s, then after 3 s, without further lines.
TEST(WinPlatformTest, FallsBackToGdiAndBacksOffWhereDxgiCannotDuplicate) {
  testing::PaintedWindow window(kWinX, kWinY, kWinW, kWinH);
  ::SetCursorPos(5, 5);
  std::vector<std::string> lines;  // written on the worker, read between calls
  std::chrono::milliseconds now{50'000};
  int opens = 0;
  WinPlatform::Options options;
  options.agentMode = true;
  options.startDesktop = "Default";
  options.log = [&](const std::string& line) { lines.push_back(line); };
  options.now = [&] { return now; };
  options.sleep = [](std::chrono::milliseconds) {};
  options.openDxgi = [&] {
    ++opens;
    return OpenDxgiDuplication();
  };
  WinPlatform platform(options);

  auto frame = platform.Capture();
  ASSERT_TRUE(frame.ok()) << frame.error().message();
  EXPECT_EQ(opens, 1);
  const auto rect = platform.FrameRect();
  EXPECT_EQ(rect.w, frame->W);
  EXPECT_EQ(At(*frame, rect, kWinX + 40, kWinY + 50), kRed);
  const std::string size = std::to_string(frame->W) + "x" + std::to_string(frame->H);
  EXPECT_THAT(lines, ElementsAre("DXGI nicht nutzbar (DuplicateOutput fehlgeschlagen) \xE2\x80\x93 vorübergehend GDI, "
                                 "Desktop \"Default\"",
                                 "DXGI vom System nicht unterst\xC3\xBCtzt \xE2\x80\x93 neue Versuche in wachsendem "
                                 "Abstand bis 60 s",
                                 "Bild ok (GDI) " + size + " auf Desktop \"Default\""));

  now += 1000ms;
  ASSERT_TRUE(platform.Capture().ok());
  EXPECT_EQ(opens, 1);
  now += 500ms;
  ASSERT_TRUE(platform.Capture().ok());
  EXPECT_EQ(opens, 2);
  now += 1500ms;
  ASSERT_TRUE(platform.Capture().ok());
  EXPECT_EQ(opens, 2);
  now += 1500ms;
  ASSERT_TRUE(platform.Capture().ok());
  EXPECT_EQ(opens, 3);
  EXPECT_EQ(lines.size(), 3u);
}

TEST(WinPlatformTest, WorkerRunsInputAndCaptureOnOneThreadAndKeepsTheFrame) {
  testing::PaintedWindow window(kWinX, kWinY, kWinW, kWinH);
  WinPlatform::Options options;
  options.openDxgi = []() -> base::Result<std::unique_ptr<capture::Duplication>> {
    return base::Error("DuplicateOutput fehlgeschlagen");  // skip the slow device creation
  };
  options.sleep = [](std::chrono::milliseconds) {};
  WinPlatform platform(options);
  EXPECT_EQ(platform.Kind(), "windows");
  EXPECT_FALSE(platform.Name().empty());

  DWORD capture_thread = 0;
  platform.Run([&] { capture_thread = ::GetCurrentThreadId(); });
  EXPECT_NE(capture_thread, ::GetCurrentThreadId());

  auto frame = platform.Capture();
  ASSERT_TRUE(frame.ok());
  const std::vector<std::uint8_t> before(frame->Pix.begin(), frame->Pix.end());

  std::vector<DWORD> input_threads;
  std::vector<std::string> kinds;
  platform.SetInjector([&](const core::Input& event) {
    input_threads.push_back(::GetCurrentThreadId());
    kinds.push_back(event.T);
    ::SetCursorPos(kWinX + 50, kWinY + 50);  // the screen changes under the frame
  });
  core::Input move;
  move.T = "m";
  platform.Input(move);
  core::Input release;
  release.T = "release";
  platform.Input(release);
  EXPECT_THAT(kinds, ElementsAre("m", "release"));
  EXPECT_THAT(input_threads, ElementsAre(capture_thread, capture_thread));
  EXPECT_EQ(std::memcmp(before.data(), frame->Pix.data(), before.size()), 0);
  EXPECT_NE(platform.FrameRect().w, 0);
}

TEST(DesktopTest, InputDesktopHasItsName) {
  EXPECT_EQ(DesktopName(::GetThreadDesktop(::GetCurrentThreadId())), "Default");
  WinInputDesktops desktops;
  auto desktop = desktops.OpenInputDesktop();
  if (!desktop) VELMORA_NOT_ON_THIS_PLATFORM("no input desktop");
  EXPECT_EQ(desktop->Name(), "Default");
}

// A platform that follows the desktop moves its worker once, to "Default",
// and logs it; captures then name that desktop.
TEST(WinPlatformTest, FollowingMovesTheWorkerOnce) {
  std::vector<std::string> lines;
  WinPlatform::Options options;
  options.agentMode = true;
  options.followDesktop = true;
  options.log = [&](const std::string& line) { lines.push_back(line); };
  options.openDxgi = []() -> base::Result<std::unique_ptr<capture::Duplication>> {
    return base::Error("DuplicateOutput fehlgeschlagen");
  };
  options.sleep = [](std::chrono::milliseconds) {};
  WinPlatform platform(options);
  ASSERT_TRUE(platform.Capture().ok());
  ASSERT_TRUE(platform.Capture().ok());
  std::string desk;
  platform.Run([&] { desk = platform.CurrentDesktopName(); });
  if (desk.empty()) VELMORA_NOT_ON_THIS_PLATFORM("input desktop cannot be opened here");
  EXPECT_EQ(desk, "Default");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Desktop gewechselt zu \"Default\"");
  EXPECT_EQ(lines.size(), 3u);  // switch, fallback, success; nothing at the second capture
}

}  // namespace
}  // namespace win
