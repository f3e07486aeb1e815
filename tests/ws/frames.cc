/*
 * Builds and parses WebSocket frames byte for byte. Encode writes the first byte from fin, rsv and
 * opcode, then the length in the forced or shortest form, then the optional key, then the payload
 * XORed with that key. ReadFrame reverses these steps and records which length form the sender
 * used. ReadExact and WriteAll wrap a stream so that short reads are retried and failures come
 * back as base::Error.
 */
#include "ws/frames.h"

namespace wstest {
namespace {

base::Error ReadExact(net::Stream& stream, std::uint8_t* out, std::size_t n) {
  // Loops because one Read may return fewer bytes than asked for; the first read error is returned
  // unchanged.
  while (n > 0) {
    auto got = stream.Read({out, n});
    if (!got.ok()) return got.error();
    out += *got;
    n -= *got;
  }
  return {};
}

}  // namespace

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Encode(const Frame& frame) {
  Bytes out;
  // rsv is already shifted and is ORed in unchecked: fin set, rsv 0x40 and opcode 1 give 0xC1.
  out.push_back(static_cast<std::uint8_t>((frame.fin ? 0x80 : 0) | frame.rsv | frame.opcode));
  // declared_length changes only the written length, so a test can announce 10 bytes while sending
  // 3.
  const std::uint64_t length = frame.declared_length.value_or(frame.payload.size());
  const std::uint8_t mask_bit = frame.masked ? 0x80 : 0;
  int form = frame.length_form;
  // Shortest form: up to 125 fits in 7 bits, 126 through 65535 use 2 extra bytes, and larger
  // lengths use 8. For example, 300 is written as 126, 0x01, 0x2C.
  if (form == 0) form = length <= 125 ? 0 : length <= 0xFFFF ? 126 : 127;
  if (form == 0) {
    out.push_back(static_cast<std::uint8_t>(mask_bit | length));
  } else if (form == 126) {
    out.push_back(mask_bit | 126);
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
  } else {
    // Any form value other than 0 or 126 lands here and writes the length big-endian in 8 bytes.
    out.push_back(mask_bit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
  }
  if (frame.masked) out.insert(out.end(), frame.key.begin(), frame.key.end());
  for (std::size_t i = 0; i < frame.payload.size(); ++i) {
    // The key repeats every 4 bytes, so payload byte 5 is XORed with key[1].
    out.push_back(frame.masked ? frame.payload[i] ^ frame.key[i % 4] : frame.payload[i]);
  }
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

base::Result<Frame> ReadFrame(net::Stream& stream) {
  std::uint8_t head[2];
  if (auto err = ReadExact(stream, head, 2)) return err;
  Frame frame;
  frame.fin = (head[0] & 0x80) != 0;
  frame.rsv = head[0] & 0x70;
  frame.opcode = head[0] & 0x0F;
  frame.masked = (head[1] & 0x80) != 0;
  std::uint64_t length = head[1] & 0x7F;
  // 126 and 127 are markers, not lengths; length_form keeps the marker so a test can see that a
  // sender used a longer form than needed.
  if (length >= 126) {
    frame.length_form = static_cast<int>(length);
    std::uint8_t ext[8];
    const std::size_t n = length == 126 ? 2 : 8;
    if (auto err = ReadExact(stream, ext, n)) return err;
    length = 0;
    for (std::size_t i = 0; i < n; ++i) length = (length << 8) | ext[i];
  }
  if (frame.masked) {
    if (auto err = ReadExact(stream, frame.key.data(), 4)) return err;
  }
  frame.payload.resize(length);
  if (auto err = ReadExact(stream, frame.payload.data(), length)) return err;
  if (frame.masked) {
    // Unmasks in place with the same repeating key that Encode uses.
    for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= frame.key[i % 4];
  }
  return frame;
}

base::Error WriteAll(net::Stream& stream, const Bytes& bytes) {
  const net::ConstBuffer buffers[] = {bytes};
  return stream.Write(buffers);
}

}  // namespace wstest
