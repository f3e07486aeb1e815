#pragma once
// A fixed-size read buffer over a net::Stream. The handshake and the frame
// reader share it, so bytes that arrive behind the upgrade response are not
// lost. Not thread-safe: one reader at a time. The stream must outlive it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "net/stream.h"

namespace ws {

class BufferedReader {
 public:
  static constexpr std::size_t kDefaultSize = 64 * 1024;

  // `initial` are bytes already read from the stream; the buffer grows to
  // hold them if they do not fit.
  explicit BufferedReader(net::Stream& stream, std::vector<std::uint8_t> initial = {},
                          std::size_t size = kDefaultSize);

  std::size_t Size() const { return buf_.size(); }
  std::size_t Buffered() const { return end_ - pos_; }

  // Makes at least `need` (<= Size()) bytes available in Peek().
  base::Error Fill(std::size_t need);
  std::span<const std::uint8_t> Peek() const { return {buf_.data() + pos_, end_ - pos_}; }
  void Consume(std::size_t n) { pos_ += n; }

  // Fills `out` completely; large reads go straight from the stream.
  base::Error ReadFull(std::span<std::uint8_t> out);

  // Reads through the next '\n' and returns the line without "\n" or "\r\n".
  // A line that does not fit into the buffer fails (`too_long`), as does a
  // stream that ends inside a line (kEndOfStream).
  base::Result<std::string> ReadLine(const base::Error& too_long);

  // The unread bytes, leaving the reader empty.
  std::vector<std::uint8_t> TakeBuffered();

 private:
  // One read from the stream into the free end of the buffer.
  base::Error readMore();

  net::Stream& stream_;
  std::vector<std::uint8_t> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

}  // namespace ws
