#include "tiles/diff.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tiles {
namespace {

// Scratch for one cell row at a time; on the stack for screens up to
// 2048 cells (131072 pixels) wide, so the usual case allocates nothing.
template <typename T>
class Scratch {
 public:
  explicit Scratch(std::size_t n) {
    if (n <= stack_.size()) {
      view_ = std::span<T>(stack_).first(n);
    } else {
      heap_.resize(n);
      view_ = heap_;
    }
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::span<T> get() { return view_; }

 private:
  static constexpr std::size_t kStack = 2048;
  std::array<T, kStack> stack_;
  std::vector<T> heap_;
  std::span<T> view_;
};

constexpr std::int32_t kNoRect = -1;

// Marks the cells of one cell row whose bytes differ. Walks the rows top to
// bottom and compares each run of cells not yet found changed with one
// memcmp, so an unchanged screen costs about one memcmp of the frame and a
// cell stops being compared at its first differing row.
bool markChangedCells(const std::uint8_t* prev, const std::uint8_t* cur, std::size_t pitch, std::int64_t rows,
                      std::span<std::uint8_t> changed) {
  const std::size_t cols = changed.size();
  const std::size_t cellBytes = kCellSize * 4;
  std::fill(changed.begin(), changed.end(), std::uint8_t{0});
  std::size_t left = cols;
  for (std::int64_t r = 0; r < rows && left > 0; ++r) {
    const std::size_t row = static_cast<std::size_t>(r) * pitch;
    std::size_t c = 0;
    while (c < cols) {
      if (changed[c]) {
        ++c;
        continue;
      }
      std::size_t end = c;
      while (end < cols && !changed[end]) ++end;
      const std::size_t from = row + c * cellBytes;
      const std::size_t to = row + std::min(end * cellBytes, pitch);
      if (std::memcmp(prev + from, cur + from, to - from) != 0) {
        for (std::size_t k = c; k < end; ++k) {
          const std::size_t a = row + k * cellBytes;
          const std::size_t b = row + std::min((k + 1) * cellBytes, pitch);
          if (std::memcmp(prev + a, cur + a, b - a) != 0) {
            changed[k] = 1;
            --left;
          }
        }
      }
      c = end;
    }
  }
  return left != cols;
}

}  // namespace

void diff(PreviousBytes previous, const core::Frame& frame, std::vector<Rect>& out) {
  out.clear();
  if (!previous || previous->size() != frame.Pix.size() || !validFrame(frame)) {
    out.push_back({0, 0, frame.W, frame.H});
    return;
  }
  const std::int64_t W = frame.W;
  const std::int64_t H = frame.H;
  if (W == 0 || H == 0) return;

  const auto cols = static_cast<std::size_t>((W + kCellSize - 1) / kCellSize);
  const std::int64_t cellRows = (H + kCellSize - 1) / kCellSize;
  const std::size_t pitch = static_cast<std::size_t>(W) * 4;

  Scratch<std::uint8_t> changedCells(cols);
  // Per start column: the rectangle that a run starting there belongs to, for
  // the cell row above and for the current one.
  Scratch<std::int32_t> aboveRuns(cols);
  Scratch<std::int32_t> currentRuns(cols);
  std::span<std::uint8_t> changed = changedCells.get();
  std::span<std::int32_t> above = aboveRuns.get();
  std::span<std::int32_t> current = currentRuns.get();
  std::fill(above.begin(), above.end(), kNoRect);
  bool aboveEmpty = true;

  for (std::int64_t cy = 0; cy < cellRows; ++cy) {
    const std::int64_t top = cy * kCellSize;
    const std::int64_t bottom = std::min(top + kCellSize, H);
    const std::size_t offset = static_cast<std::size_t>(top) * pitch;
    if (!markChangedCells(previous->data() + offset, frame.Pix.data() + offset, pitch, bottom - top, changed)) {
      if (!aboveEmpty) std::fill(above.begin(), above.end(), kNoRect);
      aboveEmpty = true;
      continue;
    }
    std::fill(current.begin(), current.end(), kNoRect);
    std::size_t c = 0;
    while (c < cols) {
      if (!changed[c]) {
        ++c;
        continue;
      }
      std::size_t end = c;
      while (end < cols && changed[end]) ++end;
      const std::int64_t x = static_cast<std::int64_t>(c) * kCellSize;
      const std::int64_t w = std::min(static_cast<std::int64_t>(end) * kCellSize, W) - x;
      const std::int32_t up = above[c];
      if (up != kNoRect && out[static_cast<std::size_t>(up)].w == w) {
        Rect& grown = out[static_cast<std::size_t>(up)];
        grown.h = bottom - grown.y;
        current[c] = up;
      } else {
        current[c] = static_cast<std::int32_t>(out.size());
        out.push_back({x, top, w, bottom - top});
      }
      c = end;
    }
    std::swap(above, current);
    aboveEmpty = false;
  }
}

std::vector<Rect> diff(PreviousBytes previous, const core::Frame& frame) {
  std::vector<Rect> out;
  diff(previous, frame, out);
  return out;
}

}  // namespace tiles
