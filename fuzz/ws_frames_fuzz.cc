// The frame reader on arbitrary bytes behind an upgrade response. The first
// input byte picks the side (client or server masking rules), how many bytes
// already sit in the read buffer, and the read piece sizes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ws_fuzz_stream.h"
#include "ws/conn.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  const bool client = (control & 0x80) == 0;
  const std::size_t buffered_count = std::min<std::size_t>(rest.size(), (control & 0x07) * 5);
  std::vector<std::uint8_t> buffered(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(buffered_count));
  rest = rest.subspan(buffered_count);

  ws::Conn conn(std::make_unique<wsfuzz::InputStream>(rest, control), client, std::move(buffered));
  conn.MaxSize = 4096;
  for (int i = 0; i < 1000; ++i) {
    auto msg = conn.Read();
    if (!msg.ok()) break;
    if (msg->opcode != ws::kText && msg->opcode != ws::kBinary) __builtin_trap();
    if (msg->payload.size() > 4096) __builtin_trap();
  }
  conn.Close();
  return 0;
}
