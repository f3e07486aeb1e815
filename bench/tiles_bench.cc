// Change detection and screen-update encoding on desktop-like frames, next to
// their references: one memcmp of the whole frame, and TurboJPEG encoding the
// same tiles on the same worker pool.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "records/frame.h"
#include "tiles/chroma_choice.h"
#include "tiles/diff.h"
#include "tiles/encoder_pool.h"
#include "tiles/update_message.h"
#include "pixel_hash.h"

namespace {

// One quality for buildMessage, the TurboJPEG reference and the pools, so their sizes and times
// compare like for like.
constexpr int kQuality = 60;

// Four bytes per pixel in blue, green, red, unused order, rows packed at w * 4 bytes; this matches
// TJPF_BGRX and the source reads in colourError.
struct Pixels {
  std::int64_t w;
  std::int64_t h;
  std::vector<std::uint8_t> pix;
  core::Frame frame() const { return {w, h, pix}; }
  // No bounds check: callers keep x and y inside the frame. The fourth byte is always written as
  // 0.
  void set(std::int64_t x, std::int64_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = &pix[static_cast<std::size_t>((y * w + x) * 4)];
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = 0;
  }
  // Fills the half-open rectangle [x0, x1) x [y0, y1) clipped to the frame, so a window border at
  // x0 - 1 or a shape past the edge is cut off rather than written out of range.
  void fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint8_t r, std::uint8_t g,
            std::uint8_t b) {
    for (std::int64_t y = std::max<std::int64_t>(y0, 0); y < std::min(y1, h); ++y) {
      for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < std::min(x1, w); ++x) set(x, y, r, g, b);
    }
  }
};

using bench::hash;

// Lines of 7 x 12 pixel glyphs made of one-pixel strokes; every fifth word
// coloured, like links and highlighted code.
void paintText(Pixels& p, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t seed) {
  std::uint32_t n = seed;
  // Rows of text every 18 pixels; a row starts only if its 12-pixel glyphs end above y1.
  for (std::int64_t line = y0 + 6; line + 12 < y1; line += 18) {
    std::int64_t x = x0 + 8;
    // Pulls the right margin in by 0 to 199 pixels so rows end raggedly; for x1 = 1000 and a hash
    // of 150 the row ends before 842.
    const std::int64_t end = x1 - 8 - static_cast<std::int64_t>(hash(n++) % 200);
    int word = 0;
    while (x + 7 < end) {
      const int letters = 2 + static_cast<int>(hash(n++) % 8);
      // Counting from 0, words 4, 9, 14 and so on are coloured.
      const bool coloured = word++ % 5 == 4;
      const std::uint8_t r = coloured ? 200 : 30;
      const std::uint8_t g = coloured ? 30 : 30;
      const std::uint8_t b = coloured ? 40 : 36;
      // Each glyph advances 8 pixels, and a word stops early when the next glyph would pass the
      // row's end.
      for (int l = 0; l < letters && x + 7 < end; ++l, x += 8) {
        // The low five bits each switch one stroke on, giving 32 shapes; a hash with none of them
        // set leaves a blank glyph.
        const std::uint32_t shape = hash(n++);
        if (shape & 1) p.fill(x, line, x + 1, line + 12, r, g, b);          // left stem
        if (shape & 2) p.fill(x + 5, line + 4, x + 6, line + 12, r, g, b);  // right stem
        if (shape & 4) p.fill(x, line + 4, x + 6, line + 5, r, g, b);       // x-height bar
        if (shape & 8) p.fill(x, line + 11, x + 6, line + 12, r, g, b);     // base line
        if (shape & 16) p.fill(x + 2, line + 7, x + 4, line + 9, r, g, b);  // bowl
      }
      x += 8;  // space
    }
  }
}

// Smooth shapes with fine grain, like a photograph.
void paintPhoto(Pixels& p, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  // A fixed seed makes the grain the same on every call with the same rectangle, since the
  // sequence follows the pixel order.
  std::uint32_t n = 12345;
  for (std::int64_t y = y0; y < y1; ++y) {
    for (std::int64_t x = x0; x < x1; ++x) {
      // Dividing by 90 and 70 stretches the waves: one period of sin(u) spans about 565 pixels
      // across (2 * pi * 90).
      const double u = static_cast<double>(x - x0) / 90.0;
      const double v = static_cast<double>(y - y0) / 70.0;
      // Grain from -8 to +8 added to all three channels of a pixel alike.
      const int grain = static_cast<int>(hash(n++) % 17) - 8;
      auto channel = [&](double base) {
        // Clamping before the cast makes base plus grain saturate at 0 or 255 instead of wrapping.
        return static_cast<std::uint8_t>(std::clamp(static_cast<int>(base) + grain, 0, 255));
      };
      p.set(x, y, channel(128 + 90 * std::sin(u) * std::cos(v * 0.7)), channel(110 + 80 * std::sin(u * 0.5 + v)),
            channel(90 + 60 * std::cos(u * 0.3 - v * 1.3)));
    }
  }
}

// A desktop: gradient background, windows with title bars and text, a photo
// in one of them, a task bar. The same layout scaled to the screen; glyphs
// keep their size, so 4K carries four times the text.
Pixels desktop(std::int64_t w, std::int64_t h) {
  // Integer gradient: red runs 20 to 59 and green 60 to 109 down the screen, blue 120 to 199
  // across; at y = h / 2 red is 40.
  Pixels p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 4))};
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      p.set(x, y, static_cast<std::uint8_t>(20 + 40 * y / h), static_cast<std::uint8_t>(60 + 50 * y / h),
            static_cast<std::uint8_t>(120 + 80 * x / w));
    }
  }
  struct Window {
    double x0, y0, x1, y1;
    std::uint8_t r, g, b;
  };
  // Positions are fractions of width and height so the layout scales; later windows are painted
  // over earlier ones where they overlap.
  const Window windows[] = {{0.03, 0.05, 0.55, 0.80, 0, 90, 170},
                            {0.35, 0.15, 0.97, 0.90, 60, 60, 70},
                            {0.60, 0.04, 0.92, 0.40, 0, 120, 80}};
  std::uint32_t seed = 1;
  for (const Window& win : windows) {
    const auto x0 = static_cast<std::int64_t>(win.x0 * static_cast<double>(w));
    const auto y0 = static_cast<std::int64_t>(win.y0 * static_cast<double>(h));
    const auto x1 = static_cast<std::int64_t>(win.x1 * static_cast<double>(w));
    const auto y1 = static_cast<std::int64_t>(win.y1 * static_cast<double>(h));
    p.fill(x0 - 1, y0 - 1, x1 + 1, y1 + 1, 100, 100, 100);  // border
    p.fill(x0, y0, x1, y0 + 30, win.r, win.g, win.b);        // title bar
    p.fill(x0, y0 + 30, x1, y1, 250, 250, 250);              // body
    // Text starts below the 30-pixel title bar, with a new seed per window so each window's text
    // differs.
    paintText(p, x0, y0 + 30, x1, y1, seed++);
  }
  // The second window shows a picture over part of its text.
  paintPhoto(p, static_cast<std::int64_t>(0.62 * static_cast<double>(w)), static_cast<std::int64_t>(0.45 * static_cast<double>(h)),
             static_cast<std::int64_t>(0.95 * static_cast<double>(w)), static_cast<std::int64_t>(0.88 * static_cast<double>(h)));
  p.fill(0, h - 40, w, h, 30, 30, 40);  // task bar
  // Text fills only the left third of the task bar.
  paintText(p, 0, h - 36, w / 3, h, 99);
  return p;
}

// Each size is painted once and kept for the whole run; the returned reference stays valid because
// std::map does not move its elements when others are inserted.
const Pixels& cachedDesktop(std::int64_t w, std::int64_t h) {
  static std::map<std::pair<std::int64_t, std::int64_t>, Pixels> frames;
  auto it = frames.find({w, h});
  if (it == frames.end()) it = frames.emplace(std::make_pair(w, h), desktop(w, h)).first;
  return it->second;
}

tiles::MessageBuilder& builder() {
  static tiles::MessageBuilder b;  // one worker per logical processor
  return b;
}

// --- change detection -----------------------------------------------------

void BM_MemcmpFrame(benchmark::State& state) {
  // prev equals cur, so memcmp finds no difference and reads the whole frame, which is the work
  // diff must match on an unchanged frame.
  const Pixels& cur = cachedDesktop(state.range(0), state.range(1));
  const std::vector<std::uint8_t> prev = cur.pix;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::memcmp(prev.data(), cur.pix.data(), prev.size()));
  }
  // One frame per iteration: at 1080p that is 1920 * 1080 * 4 = 8,294,400 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(prev.size()));
}

void BM_DiffUnchanged(benchmark::State& state) {
  const Pixels& cur = cachedDesktop(state.range(0), state.range(1));
  const std::vector<std::uint8_t> prev = cur.pix;
  std::vector<tiles::Rect> rects;
  for (auto _ : state) {
    tiles::diff(std::span<const std::uint8_t>(prev), cur.frame(), rects);
    benchmark::DoNotOptimize(rects.data());
  }
  // Checked after the loop so the check is not timed; a non-empty result marks the run as failed.
  if (!rects.empty()) state.SkipWithError("unchanged frame reported changes");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(prev.size()));
}

void BM_DiffOnePixelPerCell(benchmark::State& state) {
  // A copy, because its pixels are changed below while the cached frame must stay as painted.
  Pixels cur = cachedDesktop(state.range(0), state.range(1));
  const std::vector<std::uint8_t> prev = cur.pix;
  // One pixel per cell, at a different spot in each.
  std::uint32_t n = 7;
  // Cells of 64 pixels: at 1080p 30 columns by 17 rows, the last row partial (1080 / 64 = 16.9),
  // hence the clamp to h - 1; that gives 510 changed pixels.
  for (std::int64_t cy = 0; cy * 64 < cur.h; ++cy) {
    for (std::int64_t cx = 0; cx * 64 < cur.w; ++cx) {
      const std::int64_t x = std::min(cx * 64 + static_cast<std::int64_t>(hash(n++) % 64), cur.w - 1);
      const std::int64_t y = std::min(cy * 64 + static_cast<std::int64_t>(hash(n++) % 64), cur.h - 1);
      // XOR with 0x55 always changes the blue byte, so every cell differs from prev.
      cur.pix[static_cast<std::size_t>((y * cur.w + x) * 4)] ^= 0x55;
    }
  }
  std::vector<tiles::Rect> rects;
  for (auto _ : state) {
    tiles::diff(std::span<const std::uint8_t>(prev), cur.frame(), rects);
    benchmark::DoNotOptimize(rects.data());
  }
  // With every cell changed the expected result is a single rectangle; any other count fails the
  // run.
  if (rects.size() != 1) state.SkipWithError("every cell changed should give one rectangle");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(prev.size()));
}

// --- encoding -------------------------------------------------------------

std::vector<tiles::Rect> wholeFrame(const Pixels& p) { return {{0, 0, p.w, p.h}}; }

// The whole frame as one changed rectangle, as after a refresh; bytes keeps the size of the last
// message.
void BM_BuildMessage(benchmark::State& state) {
  const Pixels& p = cachedDesktop(state.range(0), state.range(1));
  const auto rects = wholeFrame(p);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto m = builder().buildMessage(p.frame(), rects, kQuality);
    if (!m.ok()) {
      state.SkipWithError(m.error().message().c_str());
      break;
    }
    bytes = m->size();
    benchmark::DoNotOptimize(m->data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["workers"] = static_cast<double>(builder().encoders().workers().size());
}

// TurboJPEG alone on the same tiles and the same pool: what buildMessage
// costs at best. One compressor and output buffer per worker.
class ReferenceEncoder {
 public:
  // Cuts the whole frame with tiles::cutTiles and builds one Worker per pool worker in place,
  // which the vector's size constructor allows although Worker cannot be copied.
  ReferenceEncoder(const Pixels& p, tiles::WorkerPool& pool) : p_(p), pool_(pool), workers_(pool.size()) {
    tiles::cutTiles(wholeFrame(p), tiles_);
    sizes_.resize(tiles_.size());
  }

  // Resets the failure flag, then has the pool call operator() with a worker index and a tile
  // index for every tile; false if any tile failed.
  bool run() {
    failed_ = false;
    pool_.run(tiles_.size(), *this);
    return !failed_;
  }

  std::size_t bytes() const {
    std::size_t n = 0;
    for (auto s : sizes_) n += s;
    return n;
  }

  // The worker index selects the compressor and output buffer. The buffer grows to tjBufSize for
  // the tile and is kept, so later runs reuse it; TJFLAG_NOREALLOC makes TurboJPEG write into it,
  // with size passed in as its capacity and coming back as the bytes written. The tile is read in
  // place through a row pitch of the whole frame's width times 4.
  void operator()(std::size_t w, std::size_t i) {
    const tiles::Rect& t = tiles_[i];
    Worker& wk = workers_[w];
    const int subsamp = subsampling(t);
    const unsigned long need = tjBufSize(static_cast<int>(t.w), static_cast<int>(t.h), subsamp);
    if (wk.out.size() < need) wk.out.resize(need);
    unsigned char* dst = wk.out.data();
    unsigned long size = wk.out.size();
    if (tjCompress2(wk.tj, p_.pix.data() + (t.y * p_.w + t.x) * 4, static_cast<int>(t.w),
                    static_cast<int>(p_.w * 4), static_cast<int>(t.h), TJPF_BGRX, &dst, &size, subsamp, kQuality,
                    TJFLAG_NOREALLOC) != 0) {
      // Atomic because the flag is set from whichever worker's tile fails.
      failed_ = true;
    }
    // Each tile index has its own slot.
    sizes_[i] = size;
  }

 private:
  // The stream's subsampling, chosen per tile as the stream does.
  int subsampling(const tiles::Rect& t) const {
    // Fixed settings map straight to a subsampling; otherwise chooseChroma runs for the tile on
    // every call, so its cost is part of the reference time.
    if (tiles::kTileChroma == tiles::Chroma::k444) return TJSAMP_444;
    if (tiles::kTileChroma == tiles::Chroma::k420) return TJSAMP_420;
    switch (tiles::chooseChroma(p_.frame(), t)) {
      case tiles::TileChroma::kGrey: return TJSAMP_GRAY;
      case tiles::TileChroma::k420: return TJSAMP_420;
      case tiles::TileChroma::k444: return TJSAMP_444;
    }
    // Reached only for a value outside the three listed cases.
    return TJSAMP_444;
  }
  // Owns one compressor handle, destroyed in the destructor; copying is deleted so the handle is
  // never destroyed twice.
  struct Worker {
    tjhandle tj = tjInitCompress();
    std::vector<unsigned char> out;
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() { tjDestroy(tj); }
  };
  const Pixels& p_;
  tiles::WorkerPool& pool_;
  std::vector<Worker> workers_;
  std::vector<tiles::Rect> tiles_;
  std::vector<unsigned long> sizes_;
  std::atomic<bool> failed_{false};
};

void BM_TurboJpegReference(benchmark::State& state) {
  const Pixels& p = cachedDesktop(state.range(0), state.range(1));
  // Uses the builder's own worker pool so both encoders run on the same threads.
  ReferenceEncoder reference(p, builder().encoders().workers());
  for (auto _ : state) {
    if (!reference.run()) {
      state.SkipWithError("tjCompress2 failed");
      break;
    }
  }
  // The size of the last run, all tiles summed.
  state.counters["bytes"] = static_cast<double>(reference.bytes());
}

// Two operations timed in alternation, so that a machine whose load drifts
// weighs on both alike; reports each one's mean (wall and process CPU) and
// the ratio of the first to the second.
template <typename A, typename B>
void timePair(benchmark::State& state, A&& a, B&& b) {
  using Clock = std::chrono::steady_clock;
  // Sums over all iterations; wall in microseconds, CPU in clock ticks, which the ratio makes
  // unit-free.
  double wallA = 0, wallB = 0, cpuA = 0, cpuB = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // std::clock measures the process's CPU time, so pool workers' time counts too.
    const std::clock_t c0 = std::clock();
    // A failure stops the benchmark before b runs and before any counter is set.
    if (!a()) {
      state.SkipWithError("first operation failed");
      return;
    }
    const auto t1 = Clock::now();
    const std::clock_t c1 = std::clock();
    if (!b()) {
      state.SkipWithError("second operation failed");
      return;
    }
    const auto t2 = Clock::now();
    const std::clock_t c2 = std::clock();
    wallA += std::chrono::duration<double, std::micro>(t1 - t0).count();
    wallB += std::chrono::duration<double, std::micro>(t2 - t1).count();
    cpuA += static_cast<double>(c1 - c0);
    cpuB += static_cast<double>(c2 - c1);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["a_us"] = wallA / n;
  state.counters["b_us"] = wallB / n;
  // Zero guards the division; for a_us 1250 and b_us 1000 the ratio is 1.25.
  state.counters["ratio_wall"] = wallB > 0 ? wallA / wallB : 0;
  state.counters["ratio_cpu"] = cpuB > 0 ? cpuA / cpuB : 0;
}

// a = buildMessage, b = the TurboJPEG reference; the target is ratio <= 1.25.
void BM_BuildMessageVsReference(benchmark::State& state) {
  const Pixels& p = cachedDesktop(state.range(0), state.range(1));
  const auto rects = wholeFrame(p);
  // Built before timing so tile cutting and handle setup stay outside both measurements.
  ReferenceEncoder reference(p, builder().encoders().workers());
  timePair(
      state,
      [&] {
        auto m = builder().buildMessage(p.frame(), rects, kQuality);
        if (m.ok()) benchmark::DoNotOptimize(m->data());
        // Passing ok back lets timePair stop on a failed build.
        return m.ok();
      },
      [&] { return reference.run(); });
}

// a = diff of an unchanged frame, b = one memcmp of it; the target is
// ratio <= 1.3.
void BM_DiffVsMemcmp(benchmark::State& state) {
  const Pixels& cur = cachedDesktop(state.range(0), state.range(1));
  // A copy equal to cur: the frame never changes, so diff must report nothing.
  const std::vector<std::uint8_t> prev = cur.pix;
  std::vector<tiles::Rect> rects;
  timePair(
      state,
      [&] {
        tiles::diff(std::span<const std::uint8_t>(prev), cur.frame(), rects);
        benchmark::DoNotOptimize(rects.data());
        // A change reported on the unchanged frame counts as a failure of a.
        return rects.empty();
      },
      [&] {
        benchmark::DoNotOptimize(std::memcmp(prev.data(), cur.pix.data(), prev.size()));
        return true;
      });
}

// Mean absolute error per channel after decoding: over the whole frame and
// over the pixels of the red text strokes, where subsampled colour bleeds.
struct ColourError {
  double all = 0;
  double redText = 0;
};

// Decodes each tile held by the pool to RGB and compares it with the source; a tile that fails to
// decode is skipped and counts in neither mean.
ColourError colourError(const Pixels& p, const std::vector<tiles::Rect>& tiles, const tiles::EncoderPool& pool) {
  tjhandle tj = tjInitDecompress();
  double sumAll = 0;
  double sumText = 0;
  std::size_t nAll = 0;
  std::size_t nText = 0;
  std::vector<unsigned char> rgb;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const tiles::Rect& t = tiles[i];
    const auto jpeg = pool.jpeg(i);
    rgb.resize(static_cast<std::size_t>(t.w * t.h * 3));
    if (tjDecompress2(tj, jpeg.data(), jpeg.size(), rgb.data(), static_cast<int>(t.w), 0, static_cast<int>(t.h),
                      TJPF_RGB, 0) != 0) {
      continue;
    }
    for (std::int64_t y = 0; y < t.h; ++y) {
      for (std::int64_t x = 0; x < t.w; ++x) {
        const std::uint8_t* s = &p.pix[static_cast<std::size_t>(((t.y + y) * p.w + t.x + x) * 4)];
        const unsigned char* d = &rgb[static_cast<std::size_t>((y * t.w + x) * 3)];
        // The decoded pixel is red, green, blue and the source blue, green, red, hence d[0]
        // against s[2].
        const int e = std::abs(d[0] - s[2]) + std::abs(d[1] - s[1]) + std::abs(d[2] - s[0]);
        sumAll += e;
        nAll += 3;
        // 200, 30, 40 is the colour paintText gives every fifth word; only exact matches count.
        if (s[2] == 200 && s[1] == 30 && s[0] == 40) {
          sumText += e;
          nText += 3;
        }
      }
    }
  }
  tjDestroy(tj);
  // An empty count gives 0 instead of dividing by zero.
  return {nAll ? sumAll / static_cast<double>(nAll) : 0, nText ? sumText / static_cast<double>(nText) : 0};
}

// 4:2:0 against 4:4:4 on the same tiles, all cores; the size in bytes.
void BM_Chroma(benchmark::State& state) {
  const Pixels& p = cachedDesktop(state.range(0), state.range(1));
  // Any third argument other than 444 selects 4:2:0.
  const auto chroma = state.range(2) == 444 ? tiles::Chroma::k444 : tiles::Chroma::k420;
  std::vector<tiles::Rect> tiles;
  tiles::cutTiles(wholeFrame(p), tiles);
  // One pool per chroma, created on first use and reused by later runs of this benchmark.
  static std::map<tiles::Chroma, std::unique_ptr<tiles::EncoderPool>> pools;
  auto& pool = pools[chroma];
  if (!pool) pool = std::make_unique<tiles::EncoderPool>(0, chroma);
  for (auto _ : state) {
    // encode returns an error object that tests true on failure.
    if (auto err = pool->encode(p.frame(), tiles, kQuality)) {
      state.SkipWithError(err.message().c_str());
      break;
    }
  }
  std::size_t bytes = 0;
  // Sizes and colour error come from the JPEGs of the last iteration, which the pool still holds.
  for (std::size_t i = 0; i < tiles.size(); ++i) bytes += pool->jpeg(i).size();
  state.counters["bytes"] = static_cast<double>(bytes);
  const ColourError err = colourError(p, tiles, *pool);
  state.counters["err_all"] = err.all;
  state.counters["err_red_text"] = err.redText;
}

// a = 4:4:4, b = 4:2:0, same tiles, each on a pool of all cores.
void BM_Chroma444Vs420(benchmark::State& state) {
  const Pixels& p = cachedDesktop(state.range(0), state.range(1));
  std::vector<tiles::Rect> tiles;
  tiles::cutTiles(wholeFrame(p), tiles);
  // Both pools live for the whole run, so their setup is never timed.
  static tiles::EncoderPool full(0, tiles::Chroma::k444);
  static tiles::EncoderPool half(0, tiles::Chroma::k420);
  timePair(
      state, [&] { return full.encode(p.frame(), tiles, kQuality).ok(); },
      [&] { return half.encode(p.frame(), tiles, kQuality).ok(); });
}

void sizes(benchmark::internal::Benchmark* b) {
  // 1080p and 4K; 4K has four times the pixels and, since glyphs keep their size, four times the
  // text.
  b->ArgNames({"w", "h"})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_MemcmpFrame)->Apply(sizes);
BENCHMARK(BM_DiffUnchanged)->Apply(sizes);
BENCHMARK(BM_DiffOnePixelPerCell)->Apply(sizes);
// Work spreads over the pool, so wall time is the measure and process CPU time counts every
// worker.
BENCHMARK(BM_BuildMessage)->Apply(sizes)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_TurboJpegReference)->Apply(sizes)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_DiffVsMemcmp)->Apply(sizes);
BENCHMARK(BM_BuildMessageVsReference)->Apply(sizes)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_Chroma444Vs420)->Apply(sizes)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_Chroma)
    ->ArgNames({"w", "h", "chroma"})
    ->Args({1920, 1080, 420})
    ->Args({1920, 1080, 444})
    ->Args({3840, 2160, 420})
    ->Args({3840, 2160, 444})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
