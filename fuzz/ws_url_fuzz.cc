// The URL parser and what Dial takes from a parsed URL.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ws/handshake.h"
#include "ws/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto url = ws::ParseUrl(text);
  if (!url.ok()) return 0;
  (void)url->Hostname();
  (void)url->Port();
  const std::string uri = url->RequestUri();
  if (uri.empty()) __builtin_trap();
  (void)ws::UpgradeRequest(*url, "dGhlIHNhbXBsZSBub25jZQ==");
  return 0;
}
