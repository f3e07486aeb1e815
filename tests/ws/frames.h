#pragma once
// Raw WebSocket frames for tests: any header bits, any length form, masked or
// not, so a test can send exactly the bytes it wants to test against.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "net/stream.h"

namespace wstest {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(std::string_view text);

struct Frame {
  Frame() = default;
  explicit Frame(int op, Bytes data = {}) : opcode(op), payload(std::move(data)) {}

  Frame& NoFin() { fin = false; return *this; }
  Frame& Fin(bool value) { fin = value; return *this; }
  Frame& Rsv(std::uint8_t bits) { rsv = bits; return *this; }
  Frame& Masked(std::array<std::uint8_t, 4> k = {0x12, 0x34, 0x56, 0x78}) {
    masked = true;
    key = k;
    return *this;
  }
  Frame& Form(int form) { length_form = form; return *this; }
  Frame& Declared(std::uint64_t length) { declared_length = length; return *this; }

  bool fin = true;
  std::uint8_t rsv = 0;  // bits 6..4 of byte 0, already shifted (0x40, 0x20, 0x10)
  int opcode = 1;
  bool masked = false;
  std::array<std::uint8_t, 4> key{0x12, 0x34, 0x56, 0x78};
  Bytes payload;
  // 0: shortest; 126 or 127 force that extended form.
  int length_form = 0;
  // Written instead of payload.size() (the payload itself is still written).
  std::optional<std::uint64_t> declared_length;
};

Bytes Encode(const Frame& frame);
Bytes Concat(std::initializer_list<Bytes> parts);

// Reads one frame from `stream` and unmasks its payload; length_form tells
// which form the sender used.
base::Result<Frame> ReadFrame(net::Stream& stream);

base::Error WriteAll(net::Stream& stream, const Bytes& bytes);

}  // namespace wstest
