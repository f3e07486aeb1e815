/*
 * Tests how a tile's JPEG chroma mode is chosen. chooseChroma gives grey when every pixel's
 * channel differences stay within kGreyTolerance. Otherwise it gives 4:4:4 when enough sampled 2x2
 * blocks show a colour edge, with the count set by colourEdgesFor444 for the tile size, and 4:2:0
 * when they do not. A table of hand-built tiles and a pixel-by-pixel reference on random frames
 * check the choice. Further tests compare the plain and vector ChromaScan forms row by row and
 * check the first-colour row that PreviousFrame::copyFrom records per tile. The last test encodes
 * each mode and reads it back with TurboJPEG.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "test_frame.h"
#include "tiles/chroma_choice.h"
#include "tiles/chroma_scan.h"
#include "tiles/diff.h"
#include "tiles/previous_frame.h"
#include "tiles/tile_encoder.h"
#include "tiles/update_message.h"

namespace tiles {
namespace {

using testing::Decoded;
using testing::TestFrame;

void put(TestFrame& f, std::int64_t x, std::int64_t y, int r, int g, int b) {
  // Pixels are stored blue first, so the r, g, b arguments land in reverse order in the four
  // bytes.
  std::uint8_t* p = f.at(x, y);
  p[0] = static_cast<std::uint8_t>(b);
  p[1] = static_cast<std::uint8_t>(g);
  p[2] = static_cast<std::uint8_t>(r);
  p[3] = 0x5A;  // the unused byte never matters
}

TestFrame filled(std::int64_t w, std::int64_t h, int r, int g, int b) {
  TestFrame f(w, h);
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) put(f, x, y, r, g, b);
  }
  return f;
}

// Glyph-like strokes: every third column dark, antialiased at its sides,
// over rows 4 to 11 of each 16, in the colour (r, g, b) on white.
void strokes(TestFrame& f, int r, int g, int b) {
  for (std::int64_t y = 0; y < f.H; ++y) {
    if (y % 16 < 4 || y % 16 >= 12) continue;
    for (std::int64_t x = 0; x < f.W; ++x) {
      // cover is 255 on every column with x % 3 == 1 and 0 elsewhere. mix then gives the colour
      // itself on the stroke and 255 elsewhere: red 220 stays 220 on a stroke column and is 255
      // beside it.
      const int cover = x % 3 == 1 ? 255 : 0;
      auto mix = [&](int c) { return 255 - (255 - c) * cover / 255; };
      put(f, x, y, mix(r), mix(g), mix(b));
    }
  }
}

// Text names make a failing EXPECT_EQ print the modes readably instead of enum values.
std::string name(TileChroma c) {
  switch (c) {
    case TileChroma::kGrey: return "grey";
    case TileChroma::k420: return "4:2:0";
    case TileChroma::k444: return "4:4:4";
  }
  return "?";
}

struct ChoiceCase {
  std::string what;
  std::function<TestFrame()> make;
  Rect rect;  // w 0: the whole frame
  TileChroma want;
};

TEST(ChooseChroma, TableOfTiles) {
  const std::vector<ChoiceCase> cases = {
      {"white", [] { return filled(64, 64, 255, 255, 255); }, {}, TileChroma::kGrey},
      {"black text on white",
       [] {
         TestFrame f = filled(64, 32, 255, 255, 255);
         strokes(f, 0, 0, 0);
         return f;
       },
       {}, TileChroma::kGrey},
      {"grey within 2", [] { return filled(30, 7, 102, 100, 98); }, {}, TileChroma::kGrey},
      {"tinted by 3, flat", [] { return filled(30, 7, 103, 100, 100); }, {}, TileChroma::k420},
      {"smooth colour ramp",
       [] {
         // Red and blue rise by 4 per pixel, so the four pixels of any 2x2 block differ little and
         // the ramp counts as colour without edges.
         TestFrame f(64, 64);
         for (std::int64_t y = 0; y < 64; ++y) {
           for (std::int64_t x = 0; x < 64; ++x) put(f, x, y, static_cast<int>(x * 4), 128, static_cast<int>(y * 4));
         }
         return f;
       },
       {}, TileChroma::k420},
      {"photo-like noise",
       [] {
         TestFrame f(64, 64);
         // Fixed seed so the noise tile is identical every run. The ±6 noise tints every pixel
         // without sharp chroma jumps.
         std::mt19937 rng(7);
         for (std::int64_t y = 0; y < 64; ++y) {
           for (std::int64_t x = 0; x < 64; ++x) {
             const int n = static_cast<int>(rng() % 13) - 6;
             put(f, x, y, 150 + n + static_cast<int>(x), 110 + static_cast<int>(rng() % 13) - 6, 60 + n);
           }
         }
         return f;
       },
       {}, TileChroma::k420},
      {"red text on white",
       [] {
         // Strong red strokes on every third column make many 2x2 blocks whose chroma jumps from
         // white to red, more than the threshold.
         TestFrame f = filled(64, 32, 255, 255, 255);
         strokes(f, 220, 20, 20);
         return f;
       },
       {}, TileChroma::k444},
      {"blue keyword in a grey line",
       [] {
         // Colour only in a narrow stretch of a wide grey band still gives enough edges for 4:4:4.
         TestFrame f = filled(256, 16, 250, 250, 250);
         for (std::int64_t y = 4; y < 12; ++y) {
           for (std::int64_t x = 100; x < 130; x += 3) put(f, x, y, 20, 40, 200);
         }
         return f;
       },
       {}, TileChroma::k444},
      {"sub-pixel text fringes",
       [] {
         // Each six-pixel group has orange and blue fringes beside a dark stem, so chroma swings
         // across neighbours as in sub-pixel rendered text.
         TestFrame f = filled(48, 16, 255, 255, 255);
         for (std::int64_t y = 3; y < 13; ++y) {
           for (std::int64_t x = 0; x + 2 < 48; x += 6) {
             put(f, x, y, 255, 200, 120);      // left fringe: orange
             put(f, x + 1, y, 30, 30, 30);     // stem
             put(f, x + 2, y, 120, 200, 255);  // right fringe: blue
           }
         }
         return f;
       },
       {}, TileChroma::k444},
      {"a few coloured dots in a wide band are not worth 4:4:4",
       [] {
         TestFrame f = filled(1024, 256, 255, 255, 255);
         // Each dot is an edge in one block looked at; 5 make it 4:4:4.
         EXPECT_EQ(colourEdgesFor444(1024, 256), 5);
         // Dot i sits at x = 64i, row 1 + i·kEdgeRowStep. For i = 0 the block row starts at 0 on
         // even x, so it covers row 1 and column 0. For i = 1 it starts one row lower on odd x, so
         // the block at 63 covers column 64. For i = 2 it is even again and covers column 128.
         // That gives three edges, below 5.
         for (std::int64_t i = 0; i < 3; ++i) put(f, i * 64, 1 + i * kEdgeRowStep, 255, 0, 0);
         return f;
       },
       {}, TileChroma::k420},
      {"one short coloured stroke in a small tile is",
       [] {
         TestFrame f = filled(64, 64, 255, 255, 255);
         // A stroke kEdgeRowStep rows tall meets only a few sampled block rows at x = 30. That is
         // still enough for a 64x64 tile, whose threshold is lower than the wide band's.
         for (std::int64_t y = 9; y < 9 + kEdgeRowStep; ++y) put(f, 30, y, 255, 0, 0);
         return f;
       },
       {}, TileChroma::k444},
      {"coloured rows, odd size",
       [] {
         // Rows alternate red and green, so every 2x2 block spans both and is an edge. Width 9 and
         // height 17 force the last blocks to repeat the border column and row.
         TestFrame f(9, 17);
         for (std::int64_t y = 0; y < 17; ++y) {
           for (std::int64_t x = 0; x < 9; ++x) {
             if (y % 2 == 0) put(f, x, y, 255, 0, 0);
             else put(f, x, y, 0, 255, 0);
           }
         }
         return f;
       },
       {}, TileChroma::k444},
      {"colour only in the scalar tail",
       [] {
         TestFrame f = filled(14, 64, 200, 200, 200);  // 7 pairs: 3 double steps and one left over
         // The blue pixel sits in column 12 on even rows and column 13 on odd rows, so only the
         // last pair of columns carries any colour.
         for (std::int64_t y = 0; y < 64; ++y) put(f, 12 + y % 2, y, 0, 0, 255);
         return f;
       },
       {}, TileChroma::k444},
      {"the tile's own pixels only",
       [] {
         // Red strokes cover the frame, but the rect is exactly the grey 60x32 patch at (40, 16).
         // Grey is right only if nothing outside the rect is read.
         TestFrame f = filled(128, 64, 255, 255, 255);
         strokes(f, 220, 20, 20);
         for (std::int64_t y = 16; y < 48; ++y) {
           for (std::int64_t x = 40; x < 100; ++x) put(f, x, y, 90, 90, 90);
         }
         return f;
       },
       {40, 16, 60, 32}, TileChroma::kGrey},
      {"one pixel", [] { return filled(1, 1, 10, 200, 10); }, {}, TileChroma::k420},
  };
  for (const auto& c : cases) {
    const TestFrame f = c.make();
    const Rect r = c.rect.w == 0 ? Rect{0, 0, f.W, f.H} : c.rect;
    EXPECT_EQ(name(chooseChroma(f.view(), r)), name(c.want)) << c.what;
  }
}

// The choice as its rules state it, pixel by pixel, for comparison.
TileChroma referenceChoice(const TestFrame& f, const Rect& r) {
  // which 0 is blue minus green and which 1 is green minus red. Coordinates are clamped to the
  // rect's last column and row, so a block at an odd edge repeats the border pixels.
  auto chroma = [&](std::int64_t x, std::int64_t y, int which) {
    const std::uint8_t* p = f.at(r.x + std::min(x, r.w - 1), r.y + std::min(y, r.h - 1));
    return which == 0 ? p[0] - p[1] : p[1] - p[2];
  };
  // The edge test works on the differences halved and rounded down.
  auto halved = [&](std::int64_t x, std::int64_t y, int which) {
    const int d = chroma(x, y, which);
    // Floor division: d = 5 gives 2, and d = −5 gives −((1 + 5) / 2) = −3, the same as an
    // arithmetic shift right.
    return d >= 0 ? d / 2 : -((1 - d) / 2);
  };
  bool grey = true;
  for (std::int64_t y = 0; y < r.h; ++y) {
    for (std::int64_t x = 0; x < r.w; ++x) {
      // One pixel beyond kGreyTolerance in either difference is enough to rule out grey.
      if (std::abs(chroma(x, y, 0)) > kGreyTolerance || std::abs(chroma(x, y, 1)) > kGreyTolerance) grey = false;
    }
  }
  if (grey) return TileChroma::kGrey;
  // One row of blocks in every kEdgeRowStep rows, alternately on the grid
  // from the top left corner and on the one a pixel down and right.
  int edges = 0;
  for (std::int64_t k = 0; k * kEdgeRowStep < r.h; ++k) {
    const std::int64_t offset = k % 2;
    {
      // For k = 1 the block row starts at kEdgeRowStep + 1, with blocks at odd x. A start at or
      // past the tile's height is skipped.
      const std::int64_t y = k * kEdgeRowStep + offset;
      if (y >= r.h) continue;
      for (std::int64_t x = offset; x < r.w; x += 2) {
        bool edge = false;
        for (int which = 0; which < 2; ++which) {
          const int v[4] = {halved(x, y, which), halved(x + 1, y, which), halved(x, y + 1, which),
                            halved(x + 1, y + 1, which)};
          // A block is an edge when the four halved values of either difference spread by more
          // than kColourEdgeSpan. A block counts once even when both differences qualify.
          if (*std::max_element(v, v + 4) - *std::min_element(v, v + 4) > kColourEdgeSpan) edge = true;
        }
        edges += edge;
      }
    }
  }
  // The threshold depends on the tile's width and height, so the same edge count can mean 4:4:4 in
  // a small tile and 4:2:0 in a large one.
  return edges >= colourEdgesFor444(r.w, r.h) ? TileChroma::k444 : TileChroma::k420;
}

TEST(ChooseChroma, AgreesWithThePixelByPixelRules) {
  // Fixed seed, so a failing round number reproduces the same frame and rect.
  std::mt19937 rng(2024);
  TestFrame f(157, 93);
  for (int round = 0; round < 400; ++round) {
    // Sparse colour on grey, so that all three outcomes come up.
    const int colour_every = 1 + static_cast<int>(rng() % 400);
    const int span = 1 + static_cast<int>(rng() % 120);
    for (std::int64_t y = 0; y < f.H; ++y) {
      for (std::int64_t x = 0; x < f.W; ++x) {
        const int g = static_cast<int>(rng() % 256);
        if (static_cast<int>(rng() % static_cast<unsigned>(colour_every)) == 0) {
          // A tinted pixel keeps green at g and moves red and blue by up to span either way,
          // clamped to 0..255. A small span can stay grey and a large one gives edges.
          put(f, x, y, std::clamp(g + static_cast<int>(rng() % (2 * span + 1)) - span, 0, 255), g,
              std::clamp(g + static_cast<int>(rng() % (2 * span + 1)) - span, 0, 255));
        } else {
          put(f, x, y, g, g, g);
        }
      }
    }
    // x and y lie inside the frame, and w and h run from 1 to the room left, so the rect is never
    // empty and never leaves the frame.
    const std::int64_t x = rng() % f.W, y = rng() % f.H;
    const Rect r{x, y, 1 + static_cast<std::int64_t>(rng() % (f.W - x)),
                 1 + static_cast<std::int64_t>(rng() % (f.H - y))};
    ASSERT_EQ(name(chooseChroma(f.view(), r)), name(referenceChoice(f, r)))
        << "round " << round << " rect " << r.x << "," << r.y << " " << r.w << "x" << r.h;
  }
}

// The plain, SSE2 and AVX2 scans give the same answers on rows of every
// width and alignment, grey or with colour and edges anywhere.
TEST(ChromaScan, EveryFormAgreesWithThePlainOne) {
  // The base form is always tested. The AVX2 form is added only when avx2ChromaScan returns one.
  std::vector<std::pair<std::string, const ChromaScan*>> forms = {{"base", &baseChromaScan()}};
  if (const ChromaScan* avx2 = avx2ChromaScan()) forms.emplace_back("avx2", avx2);
  std::mt19937 rng(99);
  // Each row holds 300 pixels plus 4 spare bytes. A skew of up to 3 with a 299-pixel row uses 3 +
  // 1196 bytes, which still leaves the byte after the row for the overrun check.
  std::vector<std::uint8_t> upper(4 * 300 + 4), lower(upper.size()), copied(upper.size()), plain(upper.size());
  for (int round = 0; round < 3000; ++round) {
    // The first 100 rounds cycle widths 0 to 49, so the empty row and every short tail length are
    // met before the random widths.
    const std::int64_t w = round < 100 ? round % 50 : 1 + static_cast<std::int64_t>(rng() % 299);
    const std::size_t skew = rng() % 4;  // rows that do not start on a 16-byte boundary
    for (auto* row : {&upper, &lower}) {
      for (std::size_t i = 0; i + 3 < row->size(); i += 4) {
        const int g = static_cast<int>(rng() % 256);
        const bool tint = rng() % 64 == 0;
        // One pixel in 64 gets a spread of up to 199; the rest stay within kGreyTolerance. Whole
        // grey rows therefore stay common.
        const int spread = tint ? static_cast<int>(rng() % 200) : static_cast<int>(rng() % (kGreyTolerance + 1));
        (*row)[i] = static_cast<std::uint8_t>(std::clamp(g + static_cast<int>(rng() % (2 * spread + 1)) - spread, 0, 255));
        (*row)[i + 1] = static_cast<std::uint8_t>(g);
        (*row)[i + 2] = static_cast<std::uint8_t>(std::clamp(g + static_cast<int>(rng() % (2 * spread + 1)) - spread, 0, 255));
        (*row)[i + 3] = static_cast<std::uint8_t>(rng());
      }
    }
    const std::uint8_t* p = upper.data() + skew;
    const std::uint8_t* q = lower.data() + skew;
    // The plain functions are the reference each form must match on grey, edges and the copy.
    const bool grey = greyRowPlain(p, w);
    const std::int64_t edges = colourEdgesPlain(p, q, w);
    for (const auto& [name, form] : forms) {
      ASSERT_EQ(form->greyRow(p, w), grey) << name << " width " << w;
      ASSERT_EQ(form->colourEdges(p, q, w), edges) << name << " width " << w;
      // The 0xEE fill marks untouched bytes. copyGreyRow must copy exactly 4·w bytes from the
      // skewed start and leave the next byte alone.
      std::fill(copied.begin(), copied.end(), 0xEE);
      ASSERT_EQ(form->copyGreyRow(copied.data() + skew, p, w), grey) << name << " width " << w;
      ASSERT_TRUE(std::equal(p, p + 4 * w, copied.data() + skew)) << name << " width " << w;
      ASSERT_EQ(copied[skew + static_cast<std::size_t>(4 * w)], 0xEE) << name << " wrote past the row";
    }
  }
}

// The copy into the previous frame notes, per tile, where colour starts; the
// choice made with that note is the choice made without it.
TEST(ChooseChroma, TheCopyIntoThePreviousFrameFindsWhereColourStarts) {
  std::mt19937 rng(5);
  TestFrame f = filled(333, 600, 128, 128, 128);
  PreviousFrame previous;
  std::vector<std::int64_t> first_colour_rows;
  std::vector<Rect> tiles;
  for (int round = 0; round < 40; ++round) {
    // A few coloured or grey changes; sometimes a whole new screen.
    if (round % 10 == 0) previous.reset();
    for (int k = 0; k < 6; ++k) {
      const std::int64_t x = rng() % f.W, y = rng() % f.H;
      const int g = static_cast<int>(rng() % 256);
      if (rng() % 2) put(f, x, y, g, g, g);
      else put(f, x, y, g, 255 - g, g / 2);
    }
    const auto rects = diff(previous.bytes(), f.view());
    // With the third argument, copyFrom fills one first-colour row per tile. These line up with
    // the tiles cutTiles makes from the same rects.
    previous.copyFrom(f.view(), rects, &first_colour_rows);
    ASSERT_TRUE(std::equal(previous.bytes()->begin(), previous.bytes()->end(), f.pix.begin(), f.pix.end()));
    cutTiles(rects, tiles);
    ASSERT_EQ(first_colour_rows.size(), tiles.size()) << "round " << round;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      const Rect& t = tiles[i];
      std::int64_t want = 0;
      while (want < t.h && greyRowPlain(f.at(t.x, t.y + want), t.w)) ++want;
      ASSERT_EQ(first_colour_rows[i], want) << "round " << round << " tile " << i;
      // Starting the scan at the noted row must give the same mode as scanning the whole tile.
      ASSERT_EQ(name(chooseChroma(f.view(), t, first_colour_rows[i])), name(chooseChroma(f.view(), t)));
    }
  }
}

// Each choice gives a standard JPEG of that kind, which the library's own
// decoder reads back close to the frame; grey decodes to grey.
TEST(ChooseChroma, EachEncodingDecodesWithAStandardDecoder) {
  struct Case {
    TestFrame frame;
    TileChroma want;
    int subsamp;
  };
  TestFrame text = filled(200, 64, 255, 255, 255);
  strokes(text, 0, 0, 0);
  TestFrame red = filled(200, 64, 255, 255, 255);
  strokes(red, 220, 20, 20);
  TestFrame ramp(200, 64);
  for (std::int64_t y = 0; y < 64; ++y) {
    for (std::int64_t x = 0; x < 200; ++x) put(ramp, x, y, static_cast<int>(x), 100, static_cast<int>(y * 3));
  }
  // Black text should be grey, red text 4:4:4 and the smooth ramp 4:2:0. Each is paired with the
  // TurboJPEG subsampling its header must show.
  const Case cases[] = {{text, TileChroma::kGrey, TJSAMP_GRAY},
                        {red, TileChroma::k444, TJSAMP_444},
                        {ramp, TileChroma::k420, TJSAMP_420}};
  TileEncoder encoder;
  for (const Case& c : cases) {
    const Rect r{0, 0, c.frame.W, c.frame.H};
    auto jpeg = encoder.encode(c.frame.view(), r, 90);
    ASSERT_TRUE(jpeg.ok()) << jpeg.error().message();
    EXPECT_EQ(name(encoder.last_chroma()), name(c.want));

    // Closer hands the TurboJPEG handle to tjDestroy when tj goes out of scope, including when an
    // ASSERT returns early.
    struct Closer {
      void operator()(void* h) const { tjDestroy(h); }
    };
    std::unique_ptr<void, Closer> tj(tjInitDecompress());
    int w = 0, h = 0, subsamp = -1, colorspace = -1;
    // tjDecompressHeader3 reads only the header: size, subsampling and colour space.
    ASSERT_EQ(tjDecompressHeader3(tj.get(), jpeg->data(), static_cast<unsigned long>(jpeg->size()), &w, &h,
                                  &subsamp, &colorspace),
              0);
    EXPECT_EQ(subsamp, c.subsamp) << name(c.want);
    // A grey tile must be a one-component JPEG; the other modes must be YCbCr.
    EXPECT_EQ(colorspace, c.want == TileChroma::kGrey ? TJCS_GRAY : TJCS_YCbCr);

    Decoded d;
    ASSERT_TRUE(testing::decodeJpeg(jpeg->data(), jpeg->size(), d));
    ASSERT_EQ(d.w, r.w);
    ASSERT_EQ(d.h, r.h);
    const auto err = testing::compareTile(c.frame, r, d);
    EXPECT_LE(err.mean, 4.0) << name(c.want);
    if (c.want == TileChroma::kGrey) {
      // Decoded pixels are three bytes each. A grey encoding must decode with all three equal.
      for (std::size_t i = 0; i < d.rgb.size(); i += 3) {
        ASSERT_TRUE(d.rgb[i] == d.rgb[i + 1] && d.rgb[i + 1] == d.rgb[i + 2]) << "pixel " << i / 3;
      }
    }
  }
}

}  // namespace
}  // namespace tiles
