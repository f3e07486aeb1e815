#include "input/mouse_mapping.h"

#include <gtest/gtest.h>

#include <limits>

namespace input {
namespace {

ScreenGeometry SingleMonitor(std::int64_t w, std::int64_t h) {
  const core::ScreenRect rect{0, 0, w, h};
  return {rect, rect};
}

struct MapCase {
  const char* name;
  ScreenGeometry geometry;
  std::int64_t x, y;
  std::int32_t ax, ay;
};

class MapToAbsoluteTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapToAbsoluteTest, MapsImagePixelOntoVirtualDesktop) {
  const MapCase& c = GetParam();
  const auto point = MapToAbsolute(c.x, c.y, c.geometry);
  ASSERT_TRUE(point.has_value());
  EXPECT_EQ(*point, (AbsolutePoint{c.ax, c.ay}));
}

// Primary 1920x1080 at (0, 0) with a second monitor left of it.
constexpr core::ScreenRect kLeftAndPrimary{-1920, 0, 3840, 1080};
constexpr core::ScreenRect kPrimary{0, 0, 1920, 1080};

INSTANTIATE_TEST_SUITE_P(
    Cases, MapToAbsoluteTest,
    ::testing::Values(
        // One monitor: the image is the virtual desktop.
        MapCase{"LeftTop", SingleMonitor(1920, 1080), 0, 0, 0, 0},
        MapCase{"Middle", SingleMonitor(1920, 1080), 960, 540, 32785, 32798},
        MapCase{"RightBottom", SingleMonitor(1920, 1080), 1919, 1079, 65535, 65535},
        MapCase{"TwoPixelsWide", SingleMonitor(2, 2), 1, 0, 65535, 0},
        MapCase{"NegativeIsNotClamped", SingleMonitor(1920, 1080), -1, 0, -33, 0},
        MapCase{"BeyondIsNotClamped", SingleMonitor(1920, 1080), 3838, 0, 131070, 0},
        // GDI: the image is the whole virtual screen, origin left of the primary.
        MapCase{"GdiVirtualScreenLeft", {kLeftAndPrimary, kLeftAndPrimary}, 0, 0, 0, 0},
        MapCase{"GdiVirtualScreenRight", {kLeftAndPrimary, kLeftAndPrimary}, 3839, 1079, 65535, 65535},
        // DXGI: the image is the primary output only, which is the right half.
        MapCase{"DxgiPrimaryLeftEdge", {kPrimary, kLeftAndPrimary}, 0, 0, 32776, 0},
        MapCase{"DxgiPrimaryRightEdge", {kPrimary, kLeftAndPrimary}, 1919, 1079, 65535, 65535},
        // DXGI: a wider monitor on the right, a taller one reaching above.
        MapCase{"DxgiSecondOnRight", {kPrimary, {0, 0, 3200, 1080}}, 1919, 0, 39313, 0},
        MapCase{"DxgiSecondReachesAbove", {kPrimary, {0, -200, 3840, 1280}}, 0, 0, 0, 10248},
        // No usable virtual-desktop size: the image is taken for the desktop.
        MapCase{"NoVirtualDesk", {kPrimary, {}}, 1919, 1079, 65535, 65535}),
    [](const auto& info) { return std::string(info.param.name); });

// The agent is per-monitor DPI aware, so the virtual desktop it reads and
// the frames it captures are both in physical pixels. Here a 2560x1440
// primary at 150 % (1707x960 logical) and, left of it, a 1920x1080 monitor
// at 125 % (2400x1350 physical): the image's corners and centres must land
// on the same physical points whichever capture path made the frame.
TEST(MapToAbsolute, ScaledMonitorsMapInPhysicalPixels) {
  constexpr core::ScreenRect kVirtual{-2400, 0, 4960, 1440};
  constexpr core::ScreenRect kPrimary150{0, 0, 2560, 1440};
  constexpr core::ScreenRect kLeft125{-2400, 0, 2400, 1350};
  const MapCase cases[] = {
      {"DxgiPrimaryCorner", {kPrimary150, kVirtual}, 2559, 1439, 65535, 65535},
      {"DxgiPrimaryOrigin", {kPrimary150, kVirtual}, 0, 0, 31717, 0},
      {"DxgiLeftCentre", {kLeft125, kVirtual}, 1200, 675, 15858, 30741},
      {"GdiPrimaryCentre", {kVirtual, kVirtual}, 3680, 720, 48633, 32790},
      {"GdiLeftCentre", {kVirtual, kVirtual}, 1200, 675, 15858, 30741},
  };
  for (const MapCase& c : cases) {
    const auto point = MapToAbsolute(c.x, c.y, c.geometry);
    ASSERT_TRUE(point.has_value()) << c.name;
    EXPECT_EQ(*point, (AbsolutePoint{c.ax, c.ay})) << c.name;
  }
  // The same pixel on either path is the same desktop point.
  EXPECT_EQ(MapToAbsolute(1280, 720, {kPrimary150, kVirtual}), MapToAbsolute(3680, 720, {kVirtual, kVirtual}));
}

TEST(MapToAbsolute, NothingBeforeTheFirstCapture) {
  EXPECT_FALSE(MapToAbsolute(0, 0, {}).has_value());
  EXPECT_FALSE(MapToAbsolute(0, 0, SingleMonitor(1, 1080)).has_value());
  EXPECT_FALSE(MapToAbsolute(0, 0, SingleMonitor(1920, 1)).has_value());
}

TEST(MapToAbsolute, AbsurdPositionsStayDefined) {
  // Only checks that extreme values neither trap nor hit undefined behaviour
  // (the sanitizer build would report it).
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_TRUE(MapToAbsolute(kMax, kMin, SingleMonitor(1920, 1080)).has_value());
  EXPECT_TRUE(MapToAbsolute(kMin, kMax, {kPrimary, kLeftAndPrimary}).has_value());
}

core::Input Mouse(std::string a, std::int64_t x = 960, std::int64_t y = 540) {
  core::Input event;
  event.T = "m";
  event.A = std::move(a);
  event.X = x;
  event.Y = y;
  return event;
}

constexpr std::int32_t kMidX = 32785, kMidY = 32798;

TEST(PlanMouse, MoveIsOneAbsoluteVirtualDeskRecord) {
  EXPECT_EQ(PlanMouse(Mouse("move"), SingleMonitor(1920, 1080)),
            std::vector<InputRecord>{InputRecord::Mouse(kMidX, kMidY, 0, 0xC001)});
}

TEST(PlanMouse, ButtonsMoveAndChangeInOneRecord) {
  struct Case {
    const char* a;
    std::int64_t b;
    std::uint32_t flags;
  };
  for (const Case& c : {Case{"down", 0, 0xC003}, Case{"up", 0, 0xC005}, Case{"down", 1, 0xC021},
                        Case{"up", 1, 0xC041}, Case{"down", 2, 0xC009}, Case{"up", 2, 0xC011}}) {
    core::Input event = Mouse(c.a);
    event.B = c.b;
    EXPECT_EQ(PlanMouse(event, SingleMonitor(1920, 1080)),
              std::vector<InputRecord>{InputRecord::Mouse(kMidX, kMidY, 0, c.flags)})
        << c.a << " b=" << c.b;
  }
}

TEST(PlanMouse, UnknownButtonSendsNotEvenTheMove) {
  for (const std::int64_t b : {3, -1, 4}) {
    core::Input event = Mouse("down");
    event.B = b;
    EXPECT_TRUE(PlanMouse(event, SingleMonitor(1920, 1080)).empty()) << b;
  }
}

TEST(PlanMouse, WheelMovesThenScrollsWithInvertedSign) {
  struct Case {
    std::int64_t d;
    std::int32_t data;
  };
  for (const Case& c : {Case{2, -240}, Case{-1, 120}, Case{0, 0}}) {
    core::Input event = Mouse("wheel");
    event.D = c.d;
    EXPECT_EQ(PlanMouse(event, SingleMonitor(1920, 1080)),
              (std::vector<InputRecord>{InputRecord::Mouse(kMidX, kMidY, 0, 0xC001),
                                        InputRecord::Mouse(0, 0, static_cast<std::uint32_t>(c.data), 0x0800)}))
        << "d=" << c.d;
  }
}

TEST(PlanMouse, IgnoresUnknownSubKindAndEventsBeforeCapture) {
  EXPECT_TRUE(PlanMouse(Mouse("drag"), SingleMonitor(1920, 1080)).empty());
  EXPECT_TRUE(PlanMouse(Mouse("move"), SingleMonitor(0, 0)).empty());
}

TEST(PlanMouse, ClickOnSecondaryLayoutLandsOnTheCapturedMonitor) {
  // The captured output is the right half of the virtual desktop: a click
  // at its left edge must land in the middle of 0..65535, not at 0.
  core::Input event = Mouse("down", 0, 0);
  event.B = 0;
  EXPECT_EQ(PlanMouse(event, {kPrimary, kLeftAndPrimary}),
            std::vector<InputRecord>{InputRecord::Mouse(32776, 0, 0, 0xC003)});
}

}  // namespace
}  // namespace input
