#include "input/mouse_mapping.h"

#include "input/key_tables.h"

namespace input {
namespace {

// (p * 65535 + (size - 1) / 2) / (size - 1), rounding to the nearest unit.
// Products and sums wrap instead of overflowing (absurd positions from the
// wire must not be undefined behaviour); the division truncates toward zero.
std::int64_t Scale(std::int64_t p, std::int64_t size) {
  const std::int64_t span = size - 1;
  const auto numerator = static_cast<std::int64_t>(static_cast<std::uint64_t>(p) * 65535u +
                                                   static_cast<std::uint64_t>(span / 2));
  return numerator / span;
}

// The offset of image pixel p within the virtual desktop.
std::int64_t Shift(std::int64_t p, std::int64_t frameOrigin, std::int64_t deskOrigin) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(p) + static_cast<std::uint64_t>(frameOrigin) -
                                   static_cast<std::uint64_t>(deskOrigin));
}

}  // namespace

std::optional<AbsolutePoint> MapToAbsolute(std::int64_t x, std::int64_t y, const ScreenGeometry& geometry) {
  const core::ScreenRect& frame = geometry.frame;
  if (frame.w < 2 || frame.h < 2) return std::nullopt;
  // Without a usable virtual-desktop size the frame is all we know of.
  const core::ScreenRect& desk = (geometry.virtualDesk.w < 2 || geometry.virtualDesk.h < 2) ? frame : geometry.virtualDesk;
  const std::int64_t ax = Scale(Shift(x, frame.x, desk.x), desk.w);
  const std::int64_t ay = Scale(Shift(y, frame.y, desk.y), desk.h);
  return AbsolutePoint{static_cast<std::int32_t>(ax), static_cast<std::int32_t>(ay)};
}

std::vector<InputRecord> PlanMouse(const core::Input& event, const ScreenGeometry& geometry) {
  const auto point = MapToAbsolute(event.X, event.Y, geometry);
  if (!point) return {};
  const InputRecord move = InputRecord::Mouse(point->x, point->y, 0, kMouseAbsoluteMove);
  if (event.A == "move") return {move};
  if (event.A == "down" || event.A == "up") {
    const auto button = MouseButton(event.B);
    if (!button) return {};
    InputRecord record = move;
    record.flags |= event.A == "down" ? button->press : button->release;
    return {record};
  }
  if (event.A == "wheel") {
    // Positive d scrolls down, which Windows counts as a negative delta.
    const auto delta = static_cast<std::int32_t>(static_cast<std::uint64_t>(event.D) *
                                                 static_cast<std::uint64_t>(-kWheelDelta));
    return {move, InputRecord::Mouse(0, 0, static_cast<std::uint32_t>(delta), kMouseWheel)};
  }
  return {};
}

}  // namespace input
