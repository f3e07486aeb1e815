/*
 * Reads the binary screen updates the client sends back into tile records and, on request, decodes
 * a tile's JPEG with libjpeg-turbo, so tests can check both where tiles lie and what pixels they
 * carry.
 */
#include "core/screen_update.h"

#include <turbojpeg.h>

#include <memory>

namespace coretest {
namespace {

// Reads `bytes` bytes from `at` as one big-endian unsigned number; for example 0x01 0x02 gives
// 258. It does no bounds check, so callers check the size first.
std::uint32_t be(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

}  // namespace

std::optional<std::vector<Tile>> ParseUpdate(std::span<const std::uint8_t> update) {
  // Byte 0 must be 1 and bytes 1-2 hold the tile count, so a 3-byte update with count 0 parses to
  // an empty list.
  if (update.size() < 3 || update[0] != 1) return std::nullopt;
  std::size_t n = be(update, 1, 2);
  std::size_t at = 3;
  std::vector<Tile> tiles;
  for (std::size_t i = 0; i < n; ++i) {
    // Each tile header is 12 bytes: x, y, w and h (two bytes each), then a four-byte JPEG length.
    // Subtracting from the size, with `at` never past it, keeps the check free of overflow.
    if (update.size() - at < 12) return std::nullopt;
    Tile t;
    t.x = static_cast<int>(be(update, at, 2));
    t.y = static_cast<int>(be(update, at + 2, 2));
    t.w = static_cast<int>(be(update, at + 4, 2));
    t.h = static_cast<int>(be(update, at + 6, 2));
    std::size_t len = be(update, at + 8, 4);
    at += 12;
    if (update.size() - at < len) return std::nullopt;
    t.jpeg.assign(update.begin() + static_cast<std::ptrdiff_t>(at),
                  update.begin() + static_cast<std::ptrdiff_t>(at + len));
    at += len;
    tiles.push_back(std::move(t));
  }
  // Any trailing byte after the last tile rejects the whole update.
  if (at != update.size()) return std::nullopt;
  return tiles;
}

std::vector<std::uint8_t> DecodeTile(const Tile& tile) {
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
  if (!handle) return {};
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  // A JPEG whose own size differs from the tile's rectangle counts as a failure.
  if (tjDecompressHeader3(handle.get(), tile.jpeg.data(), static_cast<unsigned long>(tile.jpeg.size()), &w, &h,
                          &subsamp, &colorspace) != 0 ||
      w != tile.w || h != tile.h) {
    return {};
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  if (tjDecompress2(handle.get(), tile.jpeg.data(), static_cast<unsigned long>(tile.jpeg.size()), pixels.data(), w,
                    w * 4, h, TJPF_BGRX, 0) != 0) {
    return {};
  }
  return pixels;
}

}  // namespace coretest
