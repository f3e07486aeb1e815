#pragma once
// Maps the technician's pointer position, given in pixels of the streamed
// image, onto Windows' absolute range 0..65535 across the virtual desktop,
// and builds the mouse records of one "m" event.

#include <cstdint>
#include <optional>
#include <vector>

#include "records/input.h"
#include "records/screen_rect.h"
#include "input/input_record.h"

namespace input {

// Where the streamed image lies: `frame` is the part of the desktop that the
// last captured image shows (the whole virtual screen for GDI, one output for
// DXGI); `virtualDesk` the whole virtual desktop that absolute coordinates
// span. With one monitor both are the same.
struct ScreenGeometry {
  core::ScreenRect frame;
  core::ScreenRect virtualDesk;
};

struct AbsolutePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const AbsolutePoint&) const = default;
};

// Image pixel (x, y) as absolute coordinates: the last image pixel of a
// desktop-wide frame maps to 65535. Not clamped: points outside the image
// give coordinates outside 0..65535. Empty before the first capture (frame
// narrower or lower than 2 pixels).
std::optional<AbsolutePoint> MapToAbsolute(std::int64_t x, std::int64_t y, const ScreenGeometry& geometry);

// The records of one "m" event ("move", "down", "up", "wheel"); none for
// an unknown sub-kind or button or before the first capture.
std::vector<InputRecord> PlanMouse(const core::Input& event, const ScreenGeometry& geometry);

}  // namespace input
