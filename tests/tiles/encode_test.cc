/*
 * Tests the JPEG tile encoder, the cutting of rectangles into tiles, the screen-update message
 * builder and the worker pool. Encoded tiles are checked by decoding them and comparing the pixels
 * with a reference encoding of the same rectangle or with the source frame. Grey and 4:4:4 tiles
 * must match TurboJPEG's output byte for byte, and 4:2:0 tiles must carry a chroma table at two
 * thirds of the usual scale. Message tests parse the byte layout: a leading 1, a 16-bit big-endian
 * tile count, then for each tile four 16-bit coordinates, a 32-bit length and the JPEG bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

// jpeglib.h needs FILE declared first.
#include <jpeglib.h>

#include "test_frame.h"
#include "tiles/encoder_pool.h"
#include "tiles/tile_encoder.h"
#include "tiles/update_message.h"
#include "tiles/worker_pool.h"

namespace tiles {
namespace {

using testing::Decoded;
using testing::TestFrame;

// The fixed seed makes every run produce the same frame. About one pixel in seven gets one of its
// first three bytes (rng() % 3 picks 0..2) overwritten with a random value.
TestFrame noisyFrame(std::int64_t w, std::int64_t h) {
  TestFrame f = testing::paintedFrame(w, h);
  std::mt19937 rng(42);
  for (std::size_t i = 0; i < f.pix.size(); i += 4) {
    if (rng() % 7 == 0) f.pix[i + rng() % 3] = static_cast<std::uint8_t>(rng());
    // Every pixel's fourth byte is randomised, so any test result that depended on it would
    // change.
    f.pix[i + 3] = static_cast<std::uint8_t>(rng());  // the unused byte must not matter
  }
  return f;
}

// The standard chroma table (JPEG Annex K.2) in natural order.
constexpr unsigned int kStdChroma[DCTSIZE2] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
};

// A 4:2:0 file as the tiles should be: libjpeg's defaults at the quality
// (TurboJPEG's DCT), the chroma table at two thirds of the luma table's scale.
std::vector<std::uint8_t> libjpeg420(const std::uint8_t* rgba, int w, int h, int quality) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  // The rows are passed as four bytes a pixel in red, green, blue, alpha order, which
  // encodeViaRgbaCopy builds.
  c.input_components = 4;
  c.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&c);
  // This call must come after jpeg_set_defaults because it installs both quantisation tables
  // scaled for the quality. Table slot 1 is then replaced below.
  jpeg_set_quality(&c, quality, TRUE);
  // The DCT follows the quality: the accurate integer DCT from 96 up and the fast one below.
  c.dct_method = quality >= 96 ? JDCT_ISLOW : JDCT_IFAST;
  jpeg_set_colorspace(&c, JCS_YCbCr);
  // Only the luma component gets 2x2 sampling. The chroma components keep the default 1x1, which
  // makes the file 4:2:0.
  c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 2;
  // The scale is integer arithmetic. At quality 60, jpeg_quality_scaling gives 80, so the scale is
  // 80*2/3 = 53, and the first entry becomes (17*53+50)/100 = 9. At quality 30 the scaling is 166,
  // the scale is 110, and the entry is 19.
  jpeg_add_quant_table(&c, 1, kStdChroma, jpeg_quality_scaling(quality) * 2 / 3, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // Each scanline starts w*4 bytes after the previous one. The const_cast is needed only because
    // libjpeg takes a non-const row pointer.
    JSAMPROW row = const_cast<JSAMPROW>(rgba + static_cast<std::size_t>(c.next_scanline) * static_cast<std::size_t>(w) * 4);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // jpeg_mem_dest allocates the output with malloc, so the bytes are copied out and the buffer is
  // released with free.
  std::vector<std::uint8_t> jpeg(out, out + size);
  std::free(out);
  return jpeg;
}

// The red-green-blue-alpha route: copy the rectangle, then encode the copy
// as the tile's chroma choice says: grey and 4:4:4 with TurboJPEG's
// defaults, 4:2:0 with the finer chroma table.
std::vector<std::uint8_t> encodeViaRgbaCopy(const TestFrame& f, const Rect& r, int quality) {
  // The rectangle is copied into a tightly packed buffer with rows of r.w pixels.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(r.w * r.h * 4));
  for (std::int64_t i = 0; i < r.h; ++i) {
    for (std::int64_t x = 0; x < r.w; ++x) {
      const std::uint8_t* s = f.at(r.x + x, r.y + i);
      std::uint8_t* d = &rgba[static_cast<std::size_t>((i * r.w + x) * 4)];
      // Frame pixels are stored blue, green, red, then an unused byte. Swapping bytes 0 and 2
      // gives red, green, blue, and alpha is fixed at 255.
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = 255;
    }
  }
  // This is the same chooseChroma the encoder uses, so the reference takes the same grey, 4:4:4 or
  // 4:2:0 branch as the tile it is compared with.
  const TileChroma chosen = chooseChroma(f.view(), r);
  if (chosen == TileChroma::k420) return libjpeg420(rgba.data(), static_cast<int>(r.w), static_cast<int>(r.h), quality);
  struct Closer {
    void operator()(void* h) const { tjDestroy(h); }
  };
  // The TurboJPEG handle is destroyed by Closer on every return path.
  std::unique_ptr<void, Closer> tj(tjInitCompress());
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int subsamp = chosen == TileChroma::kGrey ? TJSAMP_GRAY : TJSAMP_444;
  // A pitch of 0 means rows are r.w*4 bytes apart, which matches the packed copy.
  EXPECT_EQ(tjCompress2(tj.get(), rgba.data(), static_cast<int>(r.w), 0, static_cast<int>(r.h), TJPF_RGBA, &out,
                        &size, subsamp, quality, 0),
            0);
  std::vector<std::uint8_t> jpeg(out, out + size);
  tjFree(out);
  return jpeg;
}

// The noisy frame in shades of grey.
TestFrame greyFrame(std::int64_t w, std::int64_t h) {
  TestFrame f = noisyFrame(w, h);
  // Bytes 0 and 2 take the value of byte 1, so blue, green and red are equal. The noisy fourth
  // byte is left as it is.
  for (std::size_t i = 0; i < f.pix.size(); i += 4) f.pix[i] = f.pix[i + 2] = f.pix[i + 1];
  return f;
}

// The check compares decoded pixels, not file bytes. Every frame, rectangle and quality
// combination must decode to the exact pixels of the copy-then-encode route, at the rectangle's
// size.
TEST(EncodeRect, DecodesLikeTheRgbaCopy) {
  // Grey, 4:2:0 (the lone pixel, the smooth colour between the bars) and
  // 4:4:4 (the hard-edged colour bars) tiles.
  std::set<TileChroma> chosen;
  std::size_t smooth420 = 0;
  for (const TestFrame& f : {noisyFrame(300, 200), greyFrame(300, 200), testing::paintedFrame(300, 200)}) {
    for (const Rect& r : {Rect{0, 0, 300, 200}, Rect{37, 13, 22, 5}, Rect{299, 199, 1, 1}, Rect{256, 64, 44, 136},
                          Rect{40, 0, 80, 60}}) {
      chosen.insert(chooseChroma(f.view(), r));
      // Only rectangles wider than one pixel are counted. Otherwise the lone-pixel case alone
      // could satisfy the check on smooth 4:2:0 tiles.
      smooth420 += chooseChroma(f.view(), r) == TileChroma::k420 && r.w > 1;
      for (int quality : {10, 60, 95}) {
        auto direct = encodeRect(f.view(), r, quality);
        ASSERT_TRUE(direct.ok()) << direct.error().message();
        Decoded a;
        Decoded b;
        ASSERT_TRUE(testing::decodeJpeg(direct->data(), direct->size(), a));
        const auto viaCopy = encodeViaRgbaCopy(f, r, quality);
        ASSERT_TRUE(testing::decodeJpeg(viaCopy.data(), viaCopy.size(), b));
        EXPECT_EQ(a.w, r.w);
        EXPECT_EQ(a.h, r.h);
        EXPECT_EQ(a.rgb, b.rgb) << "rect " << r.x << "," << r.y << " " << r.w << "x" << r.h << " q" << quality;
      }
    }
  }
  // Across all cases, all three chroma kinds must have been chosen, so each encoding branch is
  // exercised.
  EXPECT_EQ(chosen.size(), 3u);
  EXPECT_GT(smooth420, 0u);
}

TEST(EncodeRect, GreyAnd444AreTheFilesTurboJpegWrites) {
  // Noise at quality 100 needs more than one byte a pixel, so the output
  // buffer grows while the file is written.
  TestFrame noise(512, 256);
  std::mt19937 rng(5);
  // Every byte is random, including the unused fourth one.
  for (auto& b : noise.pix) b = static_cast<std::uint8_t>(rng());
  struct Case {
    const TestFrame* frame;
    Rect r;
    int subsamp;
  };
  const TestFrame grey = greyFrame(300, 200);
  const TestFrame colour = noisyFrame(300, 200);
  struct Closer {
    void operator()(void* h) const { tjDestroy(h); }
  };
  std::unique_ptr<void, Closer> tj(tjInitCompress());
  TileEncoder encoder;
  // The rectangles include a whole frame, an odd-sized inner piece and the fully random 512x256
  // frame. Each case forces the chroma kind through encodeAs.
  for (const Case& c : {Case{&grey, {0, 0, 300, 200}, TJSAMP_GRAY}, Case{&grey, {37, 13, 22, 5}, TJSAMP_GRAY},
                        Case{&colour, {256, 64, 44, 136}, TJSAMP_444}, Case{&noise, {0, 0, 512, 256}, TJSAMP_444}}) {
    // The qualities lie on both sides of the 95/96 change of DCT, and 100 is included.
    for (int quality : {10, 60, 95, 96, 100}) {
      const TileChroma want = c.subsamp == TJSAMP_GRAY ? TileChroma::kGrey : TileChroma::k444;
      auto got = encoder.encodeAs(c.frame->view(), c.r, quality, want);
      ASSERT_TRUE(got.ok()) << got.error().message();
      unsigned char* out = nullptr;
      unsigned long size = 0;
      // TurboJPEG reads straight from the frame at the rectangle's corner. The pitch is the full
      // frame width times 4, and the format is BGRX, so no copy is needed.
      ASSERT_EQ(tjCompress2(tj.get(), c.frame->at(c.r.x, c.r.y), static_cast<int>(c.r.w),
                            static_cast<int>(c.frame->W * 4), static_cast<int>(c.r.h), TJPF_BGRX, &out, &size,
                            c.subsamp, quality, 0),
                0);
      const std::vector<std::uint8_t> turbo(out, out + size);
      tjFree(out);
      // The four-iterator std::equal also fails when the lengths differ.
      EXPECT_TRUE(std::equal(got->begin(), got->end(), turbo.begin(), turbo.end()))
          << c.r.w << "x" << c.r.h << " q" << quality << ": " << got->size() << " bytes, TurboJPEG " << turbo.size();
      if (c.frame == &noise && quality == 100) {
        // The 512*256 pixels give 131072; the file must exceed that by more than 4096 bytes, which
        // exercises the buffer growing as it is written.
        EXPECT_GT(got->size(), 512u * 256u + 4096u);
      }
    }
  }
}

// The quantisation tables of a JPEG file: [0] luma, [1] the one the first
// chroma component uses (empty for grey), natural order.
std::vector<std::vector<int>> quantTables(std::span<const std::uint8_t> jpeg) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  std::vector<std::vector<int>> tables;
  // A file whose header cannot be read yields an empty vector.
  if (jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK) {
    // At most two components are read, so a grey file yields one table and a colour file yields
    // two.
    for (int c = 0; c < d.num_components && c < 2; ++c) {
      // Each component names the slot of its table, so the table is looked up through
      // quant_tbl_no.
      const JQUANT_TBL* t = d.quant_tbl_ptrs[d.comp_info[c].quant_tbl_no];
      tables.emplace_back(t->quantval, t->quantval + DCTSIZE2);
    }
    if (d.num_components == 3) {
      EXPECT_EQ(d.comp_info[1].quant_tbl_no, d.comp_info[2].quant_tbl_no) << "both chroma components alike";
    }
  }
  jpeg_destroy_decompress(&d);
  return tables;
}

TEST(EncodeRect, FourTwoZeroQuantisesChromaFiner) {
  // Smooth colour: a 4:2:0 tile.
  const TestFrame f = testing::paintedFrame(256, 128);
  const Rect r{40, 0, 80, 60};  // between the hard-edged bars
  // This is a precondition: the rectangle must be chosen as 4:2:0, or the comparison below would
  // test nothing.
  ASSERT_EQ(chooseChroma(f.view(), r), TileChroma::k420);
  TileEncoder encoder;
  struct Case {
    int quality;
    std::vector<int> chroma444;  // first row of the chroma table: the standard one at the quality
    std::vector<int> chroma420;  // ... at two thirds of its scale
  };
  // These rows follow the scaling traced in libjpeg420. At quality 60, the 4:4:4 scale of 80 turns
  // 17 into (17*80+50)/100 = 14, and the 4:2:0 scale of 53 turns it into 9. At quality 95 the
  // scales are 10 and 6, giving 2 and 1.
  for (const Case& c : {Case{60, {14, 14, 19, 38, 79, 79, 79, 79}, {9, 10, 13, 25, 52, 52, 52, 52}},
                        Case{30, {28, 30, 40, 78, 164, 164, 164, 164}, {19, 20, 26, 52, 109, 109, 109, 109}},
                        Case{95, {2, 2, 2, 5, 10, 10, 10, 10}, {1, 1, 1, 3, 6, 6, 6, 6}}}) {
    auto full = encoder.encodeAs(f.view(), r, c.quality, TileChroma::k444);
    ASSERT_TRUE(full.ok()) << full.error().message();
    const auto fullTables = quantTables(*full);
    // encode picks the chroma kind itself, and last_chroma reports the choice made by the most
    // recent call.
    auto half = encoder.encode(f.view(), r, c.quality);
    ASSERT_TRUE(half.ok()) << half.error().message();
    ASSERT_EQ(encoder.last_chroma(), TileChroma::k420);
    const auto halfTables = quantTables(*half);
    ASSERT_EQ(fullTables.size(), 2u);
    ASSERT_EQ(halfTables.size(), 2u);
    // Only the chroma table may differ; the luma table must be the same in both files.
    EXPECT_EQ(halfTables[0], fullTables[0]) << "luma table, q" << c.quality;
    EXPECT_EQ(std::vector<int>(fullTables[1].begin(), fullTables[1].begin() + 8), c.chroma444) << "q" << c.quality;
    EXPECT_EQ(std::vector<int>(halfTables[1].begin(), halfTables[1].begin() + 8), c.chroma420) << "q" << c.quality;
  }
}

TEST(EncodeRect, LibraryFailureIsAnErrorAndTheEncoderGoesOn) {
  // Wider than any JPEG may be: the library refuses it when it starts.
  const TestFrame wide = testing::paintedFrame(65536, 2);
  const TestFrame f = testing::paintedFrame(64, 64);
  TileEncoder encoder;
  // The second round shows that a failed encode leaves the encoder able to fail and succeed again
  // the same way.
  for (int round = 0; round < 2; ++round) {
    auto bad = encoder.encode(wide.view(), {0, 0, 65536, 2}, 60);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(), "JPEG-Kodierung fehlgeschlagen: Maximum supported image dimension is 65500 pixels");
    auto good = encoder.encode(f.view(), {0, 0, 64, 64}, 60);
    ASSERT_TRUE(good.ok()) << good.error().message();
    Decoded d;
    ASSERT_TRUE(testing::decodeJpeg(good->data(), good->size(), d));
    EXPECT_LE(testing::compareTile(f, {0, 0, 64, 64}, d).mean, 4.0);
  }
}

TEST(EncodeRect, RejectsWhatItCannotEncode) {
  const TestFrame f = testing::paintedFrame(128, 64);
  std::vector<std::uint8_t> shortPix(100);
  const core::Frame malformed{128, 64, shortPix};
  struct Bad {
    const char* what;
    core::Frame frame;
    Rect r;
    int quality;
  };
  // Each case breaks one rule. 100+29 = 129 exceeds the width of 128. 60+5 = 65 exceeds the height
  // of 64. The cases also cover a negative x, a zero width, and quality outside 1..100. The last
  // frame holds 100 bytes instead of 128*64*4.
  for (const Bad& b : {Bad{"past right edge", f.view(), {100, 0, 29, 8}, 60},
                       Bad{"past bottom", f.view(), {0, 60, 8, 5}, 60},
                       Bad{"negative x", f.view(), {-1, 0, 8, 8}, 60},
                       Bad{"empty", f.view(), {0, 0, 0, 8}, 60},
                       Bad{"quality 0", f.view(), {0, 0, 8, 8}, 0},
                       Bad{"quality 101", f.view(), {0, 0, 8, 8}, 101},
                       Bad{"short pixels", malformed, {0, 0, 8, 8}, 60}}) {
    auto jpeg = encodeRect(b.frame, b.r, b.quality);
    EXPECT_FALSE(jpeg.ok()) << b.what;
    if (!jpeg.ok()) {
      // A failure must carry a message that is not empty.
      EXPECT_FALSE(jpeg.error().message().empty());
    }
  }
}

TEST(CutTiles, AtMost256RowsTopToBottomInListOrder) {
  struct Case {
    Rect rect;
    std::vector<std::int64_t> heights;
  };
  // Strips keep the rectangle's x and width and are at most 256 rows high. For example, 1080 rows
  // become 4*256 + 56. The 257-row rectangle leaves a one-row strip, and a 64-row rectangle stays
  // whole.
  for (const Case& c : {Case{{0, 0, 1920, 1080}, {256, 256, 256, 256, 56}},
                        Case{{64, 128, 128, 600}, {256, 256, 88}},
                        Case{{0, 0, 64, 256}, {256}},
                        Case{{0, 0, 64, 257}, {256, 1}},
                        Case{{0, 0, 22, 64}, {64}}}) {
    std::vector<Rect> tiles;
    cutTiles(std::span<const Rect>(&c.rect, 1), tiles);
    ASSERT_EQ(tiles.size(), c.heights.size());
    std::int64_t y = c.rect.y;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      EXPECT_EQ(tiles[i], (Rect{c.rect.x, y, c.rect.w, c.heights[i]}));
      y += c.heights[i];
    }
  }
  std::vector<Rect> tiles;
  const std::vector<Rect> two{{0, 0, 64, 300}, {128, 0, 64, 64}};
  cutTiles(two, tiles);
  // All strips of the first rectangle come before those of the second, in the order the rectangles
  // are listed.
  EXPECT_EQ(tiles, (std::vector<Rect>{{0, 0, 64, 256}, {0, 256, 64, 44}, {128, 0, 64, 64}}));
}

// Reads a screen update back, checking its layout on the way.
struct ParsedTile {
  // Only the low 16 bits of each coordinate are stored, so values of 65536 and more read back
  // wrapped.
  Rect rect;  // as written: low 16 bits
  std::vector<std::uint8_t> jpeg;
};

std::vector<ParsedTile> parseUpdate(const std::vector<std::uint8_t>& m) {
  // Multi-byte values are big-endian. m.at throws std::out_of_range instead of reading past a
  // truncated message.
  auto u16 = [&](std::size_t at) { return std::int64_t{m.at(at)} << 8 | m.at(at + 1); };
  auto u32 = [&](std::size_t at) { return std::size_t{m.at(at)} << 24 | std::size_t{m.at(at + 1)} << 16 |
                                          std::size_t{m.at(at + 2)} << 8 | m.at(at + 3); };
  std::vector<ParsedTile> tiles;
  EXPECT_GE(m.size(), 3u);
  if (m.size() < 3) return tiles;
  EXPECT_EQ(m[0], 1);
  // Bytes 1 and 2 hold the tile count. Tiles start at byte 3.
  const auto n = static_cast<std::size_t>(u16(1));
  std::size_t at = 3;
  for (std::size_t i = 0; i < n; ++i) {
    ParsedTile t;
    // Each tile header is 12 bytes: x, y, w and h as 16 bits each, then the 32-bit JPEG length.
    t.rect = {u16(at), u16(at + 2), u16(at + 4), u16(at + 6)};
    const std::size_t len = u32(at + 8);
    at += 12;
    // A length that runs past the end stops parsing with a failure, and the tiles read so far are
    // returned.
    if (at + len > m.size()) {
      ADD_FAILURE() << "tile " << i << " runs past the message";
      return tiles;
    }
    t.jpeg.assign(m.begin() + static_cast<std::ptrdiff_t>(at), m.begin() + static_cast<std::ptrdiff_t>(at + len));
    at += len;
    tiles.push_back(std::move(t));
  }
  // The last tile must end exactly at the end of the message.
  EXPECT_EQ(at, m.size()) << "bytes after the last tile";
  return tiles;
}

void expectTilesMatch(const TestFrame& f, const std::vector<Rect>& rects, const std::vector<std::uint8_t>& m,
                      int maxError, double meanError) {
  std::vector<Rect> want;
  // The expected tiles come from cutTiles on the same rectangles, so the message must hold exactly
  // those strips, in that order. Each decoded strip is then compared with the frame within the
  // given maximum and mean error.
  cutTiles(rects, want);
  const auto got = parseUpdate(m);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].rect, want[i]) << "tile " << i;
    Decoded d;
    ASSERT_TRUE(testing::decodeJpeg(got[i].jpeg.data(), got[i].jpeg.size(), d)) << "tile " << i;
    ASSERT_EQ(d.w, want[i].w);
    ASSERT_EQ(d.h, want[i].h);
    const auto err = testing::compareTile(f, want[i], d);
    EXPECT_LE(err.max, maxError) << "tile " << i << " max";
    EXPECT_LE(err.mean, meanError) << "tile " << i;
  }
}

TEST(BuildMessage, DecodesBackToTheFrame) {
  const TestFrame f = testing::paintedFrame(1366, 1080);
  const std::vector<Rect> rects{{0, 0, 1366, 1080}};
  MessageBuilder builder;
  auto m = builder.buildMessage(f.view(), rects, 90);
  ASSERT_TRUE(m.ok()) << m.error().message();
  expectTilesMatch(f, rects, *m, 48, 2.5);
}

TEST(BuildMessage, ManyRectanglesKeepTileOrder) {
  // More tiles than workers, of different sizes, so finishing order varies.
  const TestFrame f = testing::paintedFrame(1024, 700);
  std::vector<Rect> rects;
  for (std::int64_t i = 0; i < 40; ++i) {
    // The rectangles vary in size: widths run from 64 down to 32 in steps of 8, and heights from
    // 100 to 499. This makes some tiles take longer than others.
    rects.push_back({(i * 64) % 960, (i * 37) % 200, 64 - (i % 5) * 8, 100 + (i * 53) % 400});
  }
  // A builder with two workers gets many more tiles than workers. It is reused for three rounds.
  MessageBuilder builder(2);
  for (int round = 0; round < 3; ++round) {
    auto m = builder.buildMessage(f.view(), rects, 80);
    ASSERT_TRUE(m.ok()) << m.error().message();
    expectTilesMatch(f, rects, *m, 48, 2.5);
  }
}

TEST(BuildMessage, BigEndianLowSixteenBits) {
  // 65600 pixels wide: x 65536 is written as 0, x 300 as 01 2c.
  const TestFrame f = testing::paintedFrame(65600, 2);
  const std::vector<Rect> rects{{300, 0, 64, 2}, {65536, 0, 64, 2}};
  auto m = buildMessage(f.view(), rects, 60);
  ASSERT_TRUE(m.ok()) << m.error().message();
  const std::vector<std::uint8_t>& b = *m;
  ASSERT_GT(b.size(), 15u);
  // The bytes are 1, the count 0 2, then x 300 = 0x012c, y 0, w 64 and h 2.
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 11),
            (std::vector<std::uint8_t>{1, 0, 2, 0x01, 0x2c, 0, 0, 0, 64, 0, 2}));
  const std::size_t len0 = std::size_t{b[11]} << 24 | std::size_t{b[12]} << 16 | std::size_t{b[13]} << 8 | b[14];
  // The first tile's JPEG starts after 3 message bytes and 12 header bytes, so the second header
  // sits at 15 + len0.
  const std::size_t second = 15 + len0;
  ASSERT_GT(b.size(), second + 8);
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(second),
                                      b.begin() + static_cast<std::ptrdiff_t>(second + 8)),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 64, 0, 2}));
}

TEST(BuildMessage, NoRectanglesIsAnEmptyUpdate) {
  const TestFrame f = testing::paintedFrame(64, 64);
  auto m = buildMessage(f.view(), {}, 60);
  ASSERT_TRUE(m.ok());
  // With no rectangles, the message is just the leading 1 and a count of zero.
  EXPECT_EQ(*m, (std::vector<std::uint8_t>{1, 0, 0}));
}

TEST(BuildMessage, FailsOnBadInputAndRecovers) {
  const TestFrame f = testing::paintedFrame(200, 100);
  MessageBuilder builder(2);
  const std::vector<Rect> outside{{0, 0, 64, 64}, {150, 0, 64, 64}};
  // This fails because 150+64 = 214 runs past the 200-pixel width.
  EXPECT_FALSE(builder.buildMessage(f.view(), outside, 60).ok());
  const std::vector<Rect> good{{0, 0, 200, 100}};
  EXPECT_FALSE(builder.buildMessage(f.view(), good, 0).ok());
  // After both failures, the same builder must still produce a correct message.
  auto m = builder.buildMessage(f.view(), good, 60);
  ASSERT_TRUE(m.ok()) << m.error().message();
  expectTilesMatch(f, good, *m, 48, 2.5);
}

TEST(WorkerPool, RunsEveryIndexOnceOnItsOwnThreads) {
  WorkerPool pool(3);
  ASSERT_EQ(pool.size(), 3u);
  std::mutex mu;
  std::set<std::thread::id> threads;
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};
  for (int batch = 0; batch < 5; ++batch) {
    std::vector<std::atomic<int>> runs(97);
    // Each job counts how many jobs run at once and records the peak in mostAtOnce. It also
    // records which thread it ran on.
    auto job = [&](std::size_t worker, std::size_t i) {
      const int now = ++running;
      int seen = mostAtOnce.load();
      // On failure, compare_exchange_weak reloads seen. The loop ends once the peak is at least
      // now.
      while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
      }
      EXPECT_LT(worker, 3u);
      runs[i]++;
      {
        std::lock_guard lock(mu);
        threads.insert(std::this_thread::get_id());
      }
      std::this_thread::yield();
      --running;
    };
    pool.run(runs.size(), job);
    // Every index of the batch must have run exactly once.
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << "index " << i;
  }
  EXPECT_LE(threads.size(), 3u);
  // The calling thread never runs a job, and at most three distinct threads ever do, even across
  // five batches.
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  EXPECT_LE(mostAtOnce.load(), 3);
}

TEST(WorkerPool, SerialisesBatchesFromSeveralCallers) {
  WorkerPool pool(2);
  std::atomic<int> total{0};
  auto job = [&](std::size_t, std::size_t) { total++; };
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&] {
      // Four threads call run concurrently, 50 batches of 10 each. All 4*50*10 = 2000 jobs must
      // have run once every caller has joined.
      for (int b = 0; b < 50; ++b) pool.run(10, job);
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(total.load(), 4 * 50 * 10);
}

}  // namespace
}  // namespace tiles
