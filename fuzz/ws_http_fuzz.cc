// The HTTP response head parser on arbitrary bytes; the first byte varies the
// read piece sizes.

#include <cstddef>
#include <cstdint>

#include "ws_fuzz_stream.h"
#include "ws/buffered_reader.h"
#include "ws/http_response.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  wsfuzz::InputStream stream({data + 1, size - 1}, data[0]);
  ws::BufferedReader reader(stream);
  auto response = ws::ReadHttpResponse(reader);
  if (response.ok()) {
    if (response->status_code < 0 || response->status_code > 999) __builtin_trap();
    (void)response->header.Get("Sec-WebSocket-Accept");
  }
  (void)reader.TakeBuffered();
  return 0;
}
