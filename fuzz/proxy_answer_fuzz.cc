// A proxy's answer to CONNECT on arbitrary bytes; the first byte varies the
// read piece sizes.

#include <cstddef>
#include <cstdint>

#include "ws/buffered_reader.h"
#include "ws/proxy_answer.h"
#include "ws_fuzz_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  wsfuzz::InputStream stream({data + 1, size - 1}, data[0]);
  ws::BufferedReader reader(stream);
  auto answer = ws::ReadProxyAnswer(reader);
  if (answer.ok()) {
    if (answer->kind != ws::ProxyAnswer::Kind::kAuthenticate && !answer->challenges.empty()) __builtin_trap();
    for (const ws::ProxyChallenge& c : answer->challenges) {
      if (c.token.size() > ws::BufferedReader::kDefaultSize) __builtin_trap();
    }
  }
  (void)reader.TakeBuffered();
  return 0;
}
