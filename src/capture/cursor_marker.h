#pragma once
// Pointer drawing that needs no system calls: the cross that the DXGI path
// paints where the pointer is, and where GDI puts a cursor image.

#include <cstdint>
#include <optional>
#include <span>

namespace capture {

// Where the pointer is on the virtual desktop, when it is showing.
struct PointerPosition {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

// Paints a white cross 21 pixels wide and high, each arm edged black, centred
// on (x, y) in frame coordinates, into a BGRX image of w x h pixels. Only
// blue, green and red are written; pixels outside the image are skipped.
void DrawCursorMarker(std::span<std::uint8_t> pix, std::int64_t w, std::int64_t h, std::int64_t x,
                      std::int64_t y);

// Frame position of a cursor image's top-left corner: the pointer's desktop
// position less the frame's origin and the cursor's hotspot, in 32-bit signed
// arithmetic (wrapping like the system's own).
struct CursorOrigin {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
CursorOrigin CursorDrawOrigin(std::int32_t pointer_x, std::int32_t pointer_y, std::int32_t frame_x,
                              std::int32_t frame_y, std::uint32_t hotspot_x, std::uint32_t hotspot_y);

}  // namespace capture
