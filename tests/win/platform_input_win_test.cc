// The platform and the injector together: input runs on the worker and is
// mapped through the place of the last captured frame.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "win/input_injector_win.h"
#include "win/win_platform_win.h"

namespace win {
namespace {

class PlatformInputTest : public ::testing::Test {
 protected:
  // The frame hook reads platform_.FrameRect on every event; platform_ is declared before
  // injector_, so it exists when the hooks are built.
  PlatformInputTest()
      : platform_(Options()),
        injector_(InputInjector::Hooks{[this] {
                                         const auto r = platform_.FrameRect();
                                         return core::ScreenRect{r.x, r.y, r.w, r.h};
                                       },
                                       [this] { return platform_.CurrentDesktopName(); }, {}}) {
    // Every platform_.Input call reaches the injector through this callback.
    platform_.SetInjector([this](const core::Input& event) { injector_.Inject(event); });
  }

  static WinPlatform::Options Options() {
    WinPlatform::Options options;
    options.openDxgi = []() -> base::Result<std::unique_ptr<capture::Duplication>> {
      return base::Error("DuplicateOutput fehlgeschlagen");
    };
    // sleep does nothing, so any wait the platform asks for passes at once.
    options.sleep = [](std::chrono::milliseconds) {};
    return options;
  }

  static core::Input Move(int x, int y) {
    core::Input event;
    event.T = "m";
    event.A = "move";
    event.X = x;
    event.Y = y;
    return event;
  }

  WinPlatform platform_;
  InputInjector injector_;
};

TEST_F(PlatformInputTest, MouseBeforeTheFirstCaptureIsIgnoredThenLandsOnTheImagePixel) {
  ::SetCursorPos(3, 3);
  // No Capture has run yet, so FrameRect is empty and this move is dropped.
  platform_.Input(Move(500, 300));
  POINT p;
  ASSERT_TRUE(::GetCursorPos(&p));
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 3);

  auto frame = platform_.Capture();
  ASSERT_TRUE(frame.ok()) << frame.error().message();
  const auto rect = platform_.FrameRect();
  // The far corner, W - 1 and H - 1, is the last pixel of the captured image.
  for (auto [x, y] : {std::pair{500, 300}, {0, 0}, {static_cast<int>(frame->W) - 1, static_cast<int>(frame->H) - 1}}) {
    platform_.Input(Move(x, y));
    ASSERT_TRUE(::GetCursorPos(&p));
    EXPECT_LE(std::abs(p.x - (rect.x + x)), 1) << x;
    EXPECT_LE(std::abs(p.y - (rect.y + y)), 1) << y;
  }
}

}  // namespace
}  // namespace win
