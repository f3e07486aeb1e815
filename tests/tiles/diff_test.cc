/*
 * Tests diff, which compares a frame with the previous frame's bytes in 64-pixel cells and returns
 * the changed areas as rectangles. On each cell row, adjacent changed cells form one run. A run
 * extends the rect above when that rect's last row had a run with the same x and width; otherwise
 * it starts a new rect. Rects are listed in the order they were started. A missing or wrong-length
 * previous, or a frame whose pixels are too short, gives one rect of the whole frame.
 * PreviousFrame is checked to hold exactly the bytes it copied and to keep its buffer for frames
 * of equal size.
 */
#include "tiles/diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "test_frame.h"
#include "tiles/previous_frame.h"

namespace tiles {
namespace {

using testing::TestFrame;

struct Pixel {
  std::int64_t x;
  std::int64_t y;
};

// A pixel inside cell (cx, cy), away from its edges.
Pixel cell(std::int64_t cx, std::int64_t cy) { return {cx * 64 + 9, cy * 64 + 17}; }

struct DiffCase {
  std::string name;
  std::int64_t w;
  std::int64_t h;
  std::vector<Pixel> changed;
  std::vector<Rect> want;
};

class DiffCases : public ::testing::TestWithParam<DiffCase> {};

TEST_P(DiffCases, FindsChangedRectangles) {
  const DiffCase& c = GetParam();
  TestFrame before = testing::paintedFrame(c.w, c.h);
  TestFrame after = before;
  // Flipping one bit of the green byte marks the pixel's cell changed; all listed pixels change
  // before a single diff call.
  for (const Pixel& p : c.changed) after.at(p.x, p.y)[1] ^= 0x40;
  EXPECT_EQ(diff(std::span<const std::uint8_t>(before.pix), after.view()), c.want);
}

// Edge cells are clipped. In a 1366-wide frame the last cell column starts at 1344, so its width
// is 22, and a 1080-high frame leaves 56 rows below 1024. NarrowerRowSplits shows that a run of
// different width does not join the rect above. ListedInOrderStarted keeps the column-5 rect,
// begun on row 0 and grown to 128, ahead of the one begun on row 1.
INSTANTIATE_TEST_SUITE_P(
    Grid, DiffCases,
    ::testing::Values(
        DiffCase{"Unchanged", 300, 200, {}, {}},
        DiffCase{"OnePixel", 256, 256, {{70, 130}}, {{64, 128, 64, 64}}},
        DiffCase{"LastCellOf1366Wide", 1366, 768, {{1365, 767}}, {{1344, 704, 22, 64}}},
        DiffCase{"LowLastCellRow", 100, 1080, {{0, 1079}}, {{0, 1024, 64, 56}}},
        DiffCase{"TwoRowsMerge",
                 256, 256,
                 {cell(0, 0), cell(1, 0), cell(2, 0), cell(0, 1), cell(1, 1), cell(2, 1)},
                 {{0, 0, 192, 128}}},
        DiffCase{"NarrowerRowSplits",
                 256, 256,
                 {cell(0, 0), cell(1, 0), cell(2, 0), cell(0, 1), cell(1, 1)},
                 {{0, 0, 192, 64}, {0, 64, 128, 64}}},
        DiffCase{"UnchangedCellBetween", 256, 256, {cell(0, 0), cell(2, 0)}, {{0, 0, 64, 64}, {128, 0, 64, 64}}},
        DiffCase{"GapRowStartsNewRect",
                 256, 256,
                 {cell(0, 0), cell(1, 0), cell(0, 2), cell(1, 2)},
                 {{0, 0, 128, 64}, {0, 128, 128, 64}}},
        DiffCase{"ShiftedRunStartsNewRect",
                 320, 128,
                 {cell(0, 0), cell(1, 0), cell(2, 0), cell(1, 1), cell(2, 1), cell(3, 1)},
                 {{0, 0, 192, 64}, {64, 64, 192, 64}}},
        DiffCase{"ListedInOrderStarted",
                 384, 128,
                 {cell(5, 0), cell(0, 1), cell(5, 1)},
                 {{320, 0, 64, 128}, {0, 64, 64, 64}}},
        DiffCase{"FullWidthRun1080", 1920, 1080, {{0, 0}, {1919, 1079}}, {{0, 0, 64, 64}, {1856, 1024, 64, 56}}}),
    [](const auto& info) { return info.param.name; });

TEST(Diff, WholeFrameWithoutMatchingPrevious) {
  TestFrame f = testing::paintedFrame(130, 70);
  const std::vector<Rect> whole{{0, 0, 130, 70}};
  // No previous frame, or a previous 4 bytes short, yields the single whole-frame rect.
  EXPECT_EQ(diff(std::nullopt, f.view()), whole);
  std::vector<std::uint8_t> shorter(f.pix.begin(), f.pix.end() - 4);
  EXPECT_EQ(diff(std::span<const std::uint8_t>(shorter), f.view()), whole);
}

TEST(Diff, FourthByteCounts) {
  TestFrame before = testing::paintedFrame(128, 64);
  TestFrame after = before;
  // Only the fourth byte of the last pixel changes, yet cell (1, 0) is reported, so all four bytes
  // take part in the comparison.
  after.at(127, 63)[3] = 0xff;
  EXPECT_EQ(diff(std::span<const std::uint8_t>(before.pix), after.view()), (std::vector<Rect>{{64, 0, 64, 64}}));
}

TEST(Diff, MalformedFrameIsWholeWithoutReading) {
  // Pix shorter than W * H * 4: reported whole, never read past its end.
  std::vector<std::uint8_t> pix(64 * 4);
  // The frame claims 64x64 but holds bytes for only 64 pixels.
  core::Frame bad{64, 64, pix};
  EXPECT_EQ(diff(std::span<const std::uint8_t>(pix), bad), (std::vector<Rect>{{0, 0, 64, 64}}));
}

// Cell-by-cell, row-by-row transcription of the rules, to check the
// run-merging fast path against.
std::vector<Rect> naiveDiff(const std::vector<std::uint8_t>& prev, const TestFrame& f) {
  std::vector<Rect> out;
  // A run on the cell row above: its x, its width and the index in out of the rect it belongs to.
  struct Candidate {
    std::int64_t x, w;
    std::size_t rect;
  };
  std::vector<Candidate> above;
  for (std::int64_t top = 0; top < f.H; top += 64) {
    const std::int64_t bottom = std::min(top + 64, f.H);
    std::vector<bool> changed;
    for (std::int64_t left = 0; left < f.W; left += 64) {
      const std::int64_t right = std::min(left + 64, f.W);
      bool c = false;
      for (std::int64_t y = top; y < bottom && !c; ++y) {
        const std::size_t at = static_cast<std::size_t>((y * f.W + left) * 4);
        // Compares one pixel row of the cell at a time, clipped at the frame's right edge, and
        // stops at the first difference.
        c = std::memcmp(&prev[at], &f.pix[at], static_cast<std::size_t>((right - left) * 4)) != 0;
      }
      changed.push_back(c);
    }
    std::vector<Candidate> current;
    for (std::size_t i = 0; i < changed.size();) {
      if (!changed[i]) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < changed.size() && changed[j]) ++j;
      const std::int64_t x = static_cast<std::int64_t>(i) * 64;
      // The width is clamped at the frame edge. Cells 20 and 21 of a 1366-wide frame give x 1280
      // and width min(1408, 1366) − 1280 = 86.
      const std::int64_t w = std::min(static_cast<std::int64_t>(j) * 64, f.W) - x;
      // Only an exact match of x and width continues a rect; any other run starts a new rect at
      // this row's top.
      auto match = std::find_if(above.begin(), above.end(), [&](const Candidate& a) { return a.x == x && a.w == w; });
      if (match != above.end()) {
        // Continuing a rect sets its height to reach this cell row's bottom.
        out[match->rect].h = bottom - out[match->rect].y;
        current.push_back({x, w, match->rect});
      } else {
        out.push_back({x, top, w, bottom - top});
        current.push_back({x, w, out.size() - 1});
      }
      i = j;
    }
    // Only runs of the row just above can be continued, so an unchanged cell row ends every open
    // rect.
    above = std::move(current);
  }
  return out;
}

TEST(Diff, AgreesWithCellByCellRules) {
  std::mt19937 rng(20261216);
  for (int round = 0; round < 300; ++round) {
    const std::int64_t w = 1 + static_cast<std::int64_t>(rng() % 400);
    const std::int64_t h = 1 + static_cast<std::int64_t>(rng() % 300);
    TestFrame before(w, h);
    for (auto& b : before.pix) b = static_cast<std::uint8_t>(rng());
    TestFrame after = before;
    // Changed blocks of cells make runs that merge, split and shift.
    const int blocks = static_cast<int>(rng() % 6);
    for (int b = 0; b < blocks; ++b) {
      const std::int64_t x0 = static_cast<std::int64_t>(rng() % static_cast<unsigned>(w));
      const std::int64_t y0 = static_cast<std::int64_t>(rng() % static_cast<unsigned>(h));
      const std::int64_t x1 = std::min(w, x0 + 1 + static_cast<std::int64_t>(rng() % 200));
      const std::int64_t y1 = std::min(h, y0 + 1 + static_cast<std::int64_t>(rng() % 200));
      // A random stride leaves some cells inside a block unchanged, so runs split and shift
      // between rows.
      const std::int64_t step = 1 + static_cast<std::int64_t>(rng() % 90);
      for (std::int64_t y = y0; y < y1; y += step) {
        // Flipping the low bit of a random byte, the fourth included, changes a pixel without
        // repeating the test pattern.
        for (std::int64_t x = x0; x < x1; x += step) after.at(x, y)[rng() % 4] ^= 1;
      }
    }
    ASSERT_EQ(diff(std::span<const std::uint8_t>(before.pix), after.view()), naiveDiff(before.pix, after))
        << "round " << round << ", " << w << "x" << h;
  }
}

TEST(PreviousFrame, KeepsOnlyWhatItWasGiven) {
  PreviousFrame prev;
  EXPECT_FALSE(prev.bytes().has_value());
  TestFrame f = testing::paintedFrame(200, 150);
  // With no previous frame, diff gives the whole frame, so this copyFrom stores every byte.
  prev.copyFrom(f.view(), diff(prev.bytes(), f.view()));
  ASSERT_TRUE(prev.bytes().has_value());
  EXPECT_TRUE(std::equal(prev.bytes()->begin(), prev.bytes()->end(), f.pix.begin(), f.pix.end()));
  EXPECT_TRUE(diff(prev.bytes(), f.view()).empty());

  prev.reset();
  EXPECT_FALSE(prev.bytes().has_value());
  EXPECT_EQ(diff(prev.bytes(), f.view()), (std::vector<Rect>{{0, 0, 200, 150}}));
}

TEST(PreviousFrame, CopyingChangedCellsGivesTheSameBytes) {
  std::mt19937 rng(7);
  TestFrame f = testing::paintedFrame(333, 222);
  PreviousFrame prev;
  prev.copyFrom(f.view(), diff(prev.bytes(), f.view()));
  // The buffer address is kept to check that later copies of same-size frames write into it.
  const std::uint8_t* buffer = prev.bytes()->data();
  for (int round = 0; round < 20; ++round) {
    for (int k = 0; k < 15; ++k) {
      // Incrementing a uint8_t wraps 255 to 0, which still changes the byte.
      f.at(static_cast<std::int64_t>(rng() % 333), static_cast<std::int64_t>(rng() % 222))[rng() % 4] += 1;
    }
    const auto rects = diff(prev.bytes(), f.view());
    prev.copyFrom(f.view(), rects);
    ASSERT_TRUE(std::equal(prev.bytes()->begin(), prev.bytes()->end(), f.pix.begin(), f.pix.end()))
        << "round " << round;
  }
  EXPECT_EQ(prev.bytes()->data(), buffer) << "same-length frames reuse the buffer";

  TestFrame bigger = testing::paintedFrame(400, 300);
  // A larger frame has a different length, so diff reports it whole and copyFrom must take every
  // byte of the new size.
  prev.copyFrom(bigger.view(), diff(prev.bytes(), bigger.view()));
  EXPECT_TRUE(std::equal(prev.bytes()->begin(), prev.bytes()->end(), bigger.pix.begin(), bigger.pix.end()));
}

}  // namespace
}  // namespace tiles
