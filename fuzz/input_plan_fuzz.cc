// Technician input of any shape: key names, text and mouse positions must
// turn into records (or none) without crashing or undefined behaviour.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input/key_plan.h"
#include "input/mouse_mapping.h"

namespace {

class FixedLayout : public input::KeyboardLayout {
 public:
  std::uint16_t KeyForUnit(char16_t unit) const override { return unit % 3 == 0 ? 0xFFFF : unit & 0x01FF; }
  std::uint16_t ScanCode(std::uint16_t vk) const override { return vk & 0x7F; }
};

// Copies up to eight bytes into v in host byte order and advances past them; with three bytes
// left, n is 3, size becomes 0 and the high bytes stay zero.
std::int64_t Take64(const std::uint8_t*& data, std::size_t& size) {
  std::int64_t v = 0;
  const std::size_t n = size < sizeof v ? size : sizeof v;
  std::memcpy(&v, data, n);
  data += n;
  size -= n;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte is the flag byte.
  if (size < 1) return 0;
  const std::uint8_t flags = data[0];
  ++data;
  --size;
  const std::int64_t x = Take64(data, size);
  const std::int64_t y = Take64(data, size);
  const std::int64_t w = Take64(data, size);
  // The text is whatever follows the flags and three numbers, possibly empty.
  const std::string text(reinterpret_cast<const char*>(data), size);

  const FixedLayout layout;
  core::Input event;
  event.Key = text;
  event.Code = (flags & 0x80) ? "ShiftRight" : "ControlLeft";
  event.Down = flags & 0x01;
  event.Ctrl = flags & 0x02;
  event.Alt = flags & 0x04;
  event.Meta = flags & 0x08;
  event.AltGr = flags & 0x10;
  (void)input::PlanKey(event, layout);

  // Every code point types as whole down/up pairs.
  if (input::PlanText(text, layout).size() % 2 != 0) std::abort();

  static const char* const kSubKinds[] = {"move", "down", "up", "wheel"};
  // Only the low two bits index, so 0 to 3 stays within the four entries.
  event.A = kSubKinds[flags & 0x03];
  event.X = x;
  event.Y = y;
  event.B = w;
  event.D = x ^ y;
  // Built from the same fuzzed numbers, so zero, negative and extreme sizes reach PlanMouse.
  const input::ScreenGeometry geometry{{w, y, w, x}, {y, w, x, w}};
  (void)input::PlanMouse(event, geometry);
  return 0;
}
