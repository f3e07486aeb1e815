#pragma once
// Small read/write helpers for the network tests.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "net/stream.h"

namespace nettest {

inline net::ConstBuffer Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline base::Error WriteString(net::Stream& stream, std::string_view text) {
  const net::ConstBuffer buffer = Bytes(text);
  return stream.Write({&buffer, 1});
}

// Reads exactly `size` bytes, or fails with the first error.
inline base::Result<std::string> ReadExactly(net::Stream& stream, std::size_t size) {
  std::string out;
  std::vector<std::uint8_t> buffer(64 * 1024);
  while (out.size() < size) {
    const std::size_t want = std::min(buffer.size(), size - out.size());
    auto n = stream.Read(std::span(buffer.data(), want));
    if (!n.ok()) return n.error();
    out.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  return out;
}

}  // namespace nettest
