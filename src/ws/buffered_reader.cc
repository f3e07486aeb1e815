/*
 * Serves reads from one byte buffer in which pos_..end_ is the unread data. Fill and ReadLine work
 * in place. ReadFull copies bytes out, or reads large spans straight from the stream. readMore
 * compacts the buffer only when its tail is used up.
 */
#include "ws/buffered_reader.h"

#include <algorithm>
#include <cstring>

namespace ws {

BufferedReader::BufferedReader(net::Stream& stream, std::vector<std::uint8_t> initial, std::size_t size)
    : stream_(stream), buf_(std::move(initial)) {
  end_ = buf_.size();
  // The buffer is never smaller than the initial bytes, which lie at 0..end_.
  buf_.resize(std::max(size, end_));
}

base::Error BufferedReader::readMore() {
  // Compacts only when no room is left behind end_. For example, with size 8, pos_ 5 and end_ 8,
  // it moves 3 bytes to the front and leaves end_ at 3.
  if (end_ == buf_.size() && pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  auto n = stream_.Read(std::span(buf_).subspan(end_));
  if (!n.ok()) return n.error();
  end_ += *n;
  return {};
}

base::Error BufferedReader::Fill(std::size_t need) {
  if (need > buf_.size()) return base::Error("ws: Lesepuffer zu klein");
  if (pos_ == end_) pos_ = end_ = 0;
  // Moves the unread bytes to the front only when need cannot fit behind pos_.
  if (need > buf_.size() - pos_) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (end_ - pos_ < need) {
    if (auto err = readMore()) return err;
  }
  return {};
}

base::Error BufferedReader::ReadFull(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    if (pos_ < end_) {
      const std::size_t n = std::min(out.size(), end_ - pos_);
      std::memcpy(out.data(), buf_.data() + pos_, n);
      pos_ += n;
      out = out.subspan(n);
      continue;
    }
    pos_ = end_ = 0;
    // A request at least as large as the buffer skips the copy through it.
    if (out.size() >= buf_.size()) {
      auto n = stream_.Read(out);
      if (!n.ok()) return n.error();
      out = out.subspan(*n);
    } else if (auto err = readMore()) {
      return err;
    }
  }
  return {};
}

base::Result<std::string> BufferedReader::ReadLine(const base::Error& too_long) {
  std::size_t scanned = 0;
  for (;;) {
    const auto data = Peek();
    // Resumes after the bytes already searched, so each byte is scanned once.
    const auto it = std::find(data.begin() + static_cast<std::ptrdiff_t>(scanned), data.end(), '\n');
    if (it != data.end()) {
      std::size_t len = static_cast<std::size_t>(it - data.begin());
      Consume(len + 1);
      if (len > 0 && data[len - 1] == '\r') --len;
      // data still points into buf_, which Consume left unchanged.
      return std::string(reinterpret_cast<const char*>(data.data()), len);
    }
    scanned = data.size();
    if (data.size() == buf_.size()) return too_long;
    if (auto err = readMore()) return err;
  }
}

std::vector<std::uint8_t> BufferedReader::TakeBuffered() {
  std::vector<std::uint8_t> rest(buf_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                 buf_.begin() + static_cast<std::ptrdiff_t>(end_));
  pos_ = end_ = 0;
  return rest;
}

}  // namespace ws
