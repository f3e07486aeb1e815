#pragma once
// Reads screen updates back for assertions: the tile records and, on
// request, the decoded pixels.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace coretest {

struct Tile {
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<std::uint8_t> jpeg;

  bool SameRect(int tx, int ty, int tw, int th) const { return x == tx && y == ty && w == tw && h == th; }
};

// The tiles of one update, or none if the bytes are not a well-formed update.
std::optional<std::vector<Tile>> ParseUpdate(std::span<const std::uint8_t> update);

// Decodes a tile into BGRX pixels (w * h * 4); empty on failure.
std::vector<std::uint8_t> DecodeTile(const Tile& tile);

}  // namespace coretest
