// The chroma choice per tile against fixed 4:4:4 and fixed 4:2:0, on five
// 1080p screens drawn here (text page, terminal, coloured code editor,
// photo, and a mixed desktop whose document window has sub-pixel-rendered
// text), at quality 60.
//
// BM_ChromaScreens, one row per screen, the three ways side by side
// (suffix _444, _420, _tile):
//   ms_*       CPU time of this thread to encode all tiles of the screen
//              (the fastest of the iterations); _tile as the stream does
//              it, with the grey rows its copy into the previous frame found
//   kib_*      JPEG bytes of all tiles
//   psnr_*     whole-frame PSNR of the decoded tiles (dB, red, green, blue)
//   sat_err_*  mean absolute error per channel over saturated pixels (the
//              source's largest and smallest channel 96 or more apart)
//   speedup    ms_444 / ms_tile
//   choice_pct what the choice costs, as a share of ms_tile: the colour-edge
//              scan in the encoders plus what the copy into the previous
//              frame costs more when it notes grey rows (copy_ms and
//              noting_copy_ms: the whole screen copied either way)
//   alone_pct  the whole choice as a pass of its own, for comparison
//   grey, t420, t444: how many tiles took each way
// The ways are timed in turn within each iteration, so a busy machine
// slows them alike; CPU time, not wall time.
//
// BM_WholeScreenTwoCores: one whole 1080p screen (as after a refresh)
// copied into the previous frame and through the message builder on 2
// workers, wall and process CPU time.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "records/frame.h"
#include "tiles/chroma_choice.h"
#include "tiles/previous_frame.h"
#include "tiles/tile_encoder.h"
#include "tiles/update_message.h"
#include "pixel_hash.h"

namespace {

constexpr int kQuality = 60;
constexpr std::int64_t kW = 1920;
constexpr std::int64_t kH = 1080;

using bench::hash;

struct Rgb {
  double r, g, b;
};

struct Screen {
  std::vector<std::uint8_t> pix = std::vector<std::uint8_t>(static_cast<std::size_t>(kW * kH * 4));
  core::Frame frame() const { return {kW, kH, pix}; }
  std::uint8_t* at(std::int64_t x, std::int64_t y) { return &pix[static_cast<std::size_t>((y * kW + x) * 4)]; }
  Rgb get(std::int64_t x, std::int64_t y) {
    const std::uint8_t* p = at(x, y);
    return {double(p[2]), double(p[1]), double(p[0])};
  }
  void set(std::int64_t x, std::int64_t y, Rgb c) {
    if (x < 0 || y < 0 || x >= kW || y >= kH) return;
    std::uint8_t* p = at(x, y);
    p[0] = static_cast<std::uint8_t>(std::clamp(std::lround(c.b), 0L, 255L));
    p[1] = static_cast<std::uint8_t>(std::clamp(std::lround(c.g), 0L, 255L));
    p[2] = static_cast<std::uint8_t>(std::clamp(std::lround(c.r), 0L, 255L));
    p[3] = 0;
  }
  void fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Rgb c) {
    for (std::int64_t y = std::max<std::int64_t>(y0, 0); y < std::min(y1, kH); ++y) {
      for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < std::min(x1, kW); ++x) set(x, y, c);
    }
  }
};

// 96 glyphs of 8 x 16 pixels: two to four strokes each, coverage kept at
// three samples per pixel across (for sub-pixel rendering), antialiased by
// the distance from each sample to the stroke.
class Glyphs {
 public:
  static constexpr int kW = 8, kH = 16, kSub = 3, kCount = 96;

  Glyphs() : cov_(static_cast<std::size_t>(kCount * kH * kW * kSub)) {
    for (int g = 0; g < kCount; ++g) {
      std::uint32_t n = hash(static_cast<std::uint32_t>(g) * 7919U + 17U);
      const int strokes = 2 + static_cast<int>(n % 3);
      struct Seg {
        double x0, y0, x1, y1;
      };
      std::vector<Seg> segs;
      const bool tall = (n >> 4) % 3 == 0;
      for (int s = 0; s < strokes; ++s) {
        auto coord = [&](double lo, double hi) { return lo + (hi - lo) * double(hash(n++) % 1000) / 999.0; };
        Seg seg{coord(1.0, 6.5), coord(tall ? 2.5 : 5.5, 12.5), coord(1.0, 6.5), coord(tall ? 2.5 : 5.5, 12.5)};
        if (s == 0) seg = {seg.x0, tall ? 2.5 : 5.5, seg.x0, 12.5};  // a stem
        segs.push_back(seg);
      }
      for (int y = 0; y < kH; ++y) {
        for (int sx = 0; sx < kW * kSub; ++sx) {
          const double px = (sx + 0.5) / kSub, py = y + 0.5;
          double best = 1e9;
          for (const Seg& s : segs) {
            const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
            const double len2 = dx * dx + dy * dy;
            double t = len2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / len2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            const double ex = px - (s.x0 + t * dx), ey = py - (s.y0 + t * dy);
            best = std::min(best, std::sqrt(ex * ex + ey * ey));
          }
          cov_[index(g, sx, y)] = std::clamp(0.5 + 0.55 - best, 0.0, 1.0);  // strokes about 1.1 px wide
        }
      }
    }
  }
  double sub(int g, int sx, int y) const {
    if (sx < 0 || sx >= kW * kSub) return 0;
    return cov_[index(g, sx, y)];
  }

 private:
  static std::size_t index(int g, int sx, int y) { return static_cast<std::size_t>((g * kH + y) * kW * kSub + sx); }
  std::vector<double> cov_;
};

const Glyphs& glyphs() {
  static const Glyphs g;
  return g;
}

// One glyph at (x, y) in colour c over what is there. Greyscale
// antialiasing takes the mean of the three samples of a pixel; sub-pixel
// rendering gives red, green and blue each their own sample, filtered
// across neighbours as ClearType does.
void drawGlyph(Screen& s, int g, std::int64_t x, std::int64_t y, Rgb c, bool subpixel) {
  const Glyphs& gl = glyphs();
  for (int gy = 0; gy < Glyphs::kH; ++gy) {
    for (int gx = 0; gx < Glyphs::kW; ++gx) {
      double cov[3];
      for (int ch = 0; ch < 3; ++ch) {
        const int sx = gx * 3 + ch;
        cov[ch] = subpixel ? (gl.sub(g, sx - 1, gy) + gl.sub(g, sx, gy) * 2 + gl.sub(g, sx + 1, gy)) / 4
                           : (gl.sub(g, gx * 3, gy) + gl.sub(g, gx * 3 + 1, gy) + gl.sub(g, gx * 3 + 2, gy)) / 3;
      }
      if (cov[0] + cov[1] + cov[2] == 0) continue;
      if (x + gx >= kW || y + gy >= kH) continue;
      const Rgb bg = s.get(x + gx, y + gy);
      s.set(x + gx, y + gy,
            {bg.r + (c.r - bg.r) * cov[0], bg.g + (c.g - bg.g) * cov[1], bg.b + (c.b - bg.b) * cov[2]});
    }
  }
}

// A line of words from x0 to at most x1; `colour` picks each word's colour.
template <typename ColourOf>
void drawLine(Screen& s, std::int64_t x0, std::int64_t x1, std::int64_t y, std::uint32_t& n, ColourOf colour,
              bool subpixel = false) {
  std::int64_t x = x0;
  int word = 0;
  const std::int64_t end = x1 - static_cast<std::int64_t>(hash(n++) % 300);
  while (x + Glyphs::kW < end) {
    const int letters = 2 + static_cast<int>(hash(n++) % 8);
    const Rgb c = colour(word++, n);
    for (int l = 0; l < letters && x + Glyphs::kW < end; ++l, x += Glyphs::kW) {
      drawGlyph(s, static_cast<int>(hash(n++) % Glyphs::kCount), x, y, c, subpixel);
    }
    x += Glyphs::kW;
  }
}

constexpr Rgb kBlack{25, 25, 25};
constexpr Rgb kWhite{255, 255, 255};

void windowFrame(Screen& s, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Rgb title) {
  s.fill(x0 - 1, y0 - 1, x1 + 1, y1 + 1, {110, 110, 110});
  s.fill(x0, y0, x1, y0 + 32, title);
  std::uint32_t n = static_cast<std::uint32_t>(x0 * 31 + y0);
  drawLine(s, x0 + 12, std::min(x1, x0 + 400), y0 + 8, n, [](int, std::uint32_t) { return kBlack; });
  for (int i = 0; i < 3; ++i) s.fill(x1 - 40 - i * 40, y0 + 10, x1 - 28 - i * 40, y0 + 22, {80, 80, 80});
}

// Smooth colour fields with blurred shapes and sensor grain.
void photo(Screen& s, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t seed) {
  struct Blob {
    double x, y, r;
    Rgb c;
  };
  std::vector<Blob> blobs;
  for (int i = 0; i < 14; ++i) {
    const auto h = [&](int k) {
      return double(hash(seed * 101U + static_cast<std::uint32_t>(i * 7 + k)) % 1000) / 1000.0;
    };
    blobs.push_back({x0 + h(0) * double(x1 - x0), y0 + h(1) * double(y1 - y0), 40 + h(2) * 220,
                     {40 + h(3) * 215, 40 + h(4) * 200, 30 + h(5) * 180}});
  }
  std::uint32_t n = seed;
  for (std::int64_t y = y0; y < y1; ++y) {
    for (std::int64_t x = x0; x < x1; ++x) {
      const double v = double(y - y0) / double(y1 - y0);
      Rgb c{90 + 80 * v, 140 - 30 * v, 200 - 120 * v};  // sky to ground
      for (const Blob& b : blobs) {
        const double d = std::hypot(double(x) - b.x, double(y) - b.y) / b.r;
        const double a = std::clamp(1.5 - d * 1.5, 0.0, 1.0);  // soft edge
        const double a2 = a * a * (3 - 2 * a);
        c = {c.r + (b.c.r - c.r) * a2, c.g + (b.c.g - c.g) * a2, c.b + (b.c.b - c.b) * a2};
      }
      const double texture = 10 * std::sin(double(x) * 0.21 + std::sin(double(y) * 0.13) * 3);
      auto grain = [&] { return double(static_cast<int>(hash(n++) % 13) - 6); };
      s.set(x, y, {c.r + texture + grain(), c.g + texture + grain(), c.b + texture + grain()});
    }
  }
}

Screen textPage() {
  Screen s;
  s.fill(0, 0, kW, kH, {242, 242, 242});                   // browser chrome
  s.fill(0, 80, kW, kH, kWhite);                           // page
  s.fill(200, 20, 1500, 56, kWhite);                       // address bar
  s.fill(kW - 14, 80, kW, kH, {225, 225, 225});            // scroll bar
  s.fill(kW - 12, 200, kW - 2, 420, {170, 170, 170});
  std::uint32_t n = 1;
  drawLine(s, 212, 900, 30, n, [](int, std::uint32_t) { return Rgb{60, 60, 60}; });
  const Rgb link{20, 60, 200};
  for (std::int64_t y = 130; y + 16 < kH - 20; y += 22) {
    if ((y / 22) % 9 == 0) continue;  // paragraph gap
    // One paragraph holds two links.
    const bool links = y > 700 && y < 760;
    drawLine(s, 360, 1560, y, n, [&](int w, std::uint32_t) { return links && w % 4 == 2 ? link : kBlack; });
  }
  return s;
}

Screen terminal() {
  Screen s;
  s.fill(0, 0, kW, kH, {48, 48, 48});
  s.fill(0, 0, kW, 30, {60, 60, 60});
  s.fill(0, 30, kW, kH, {18, 18, 18});
  std::uint32_t n = 2;
  const Rgb text{204, 204, 204};
  std::int64_t y = 40;
  for (; y + 16 < kH - 24; y += 18) {
    // Output lines of every length, as logs and listings have.
    drawLine(s, 8, 300 + static_cast<std::int64_t>(hash(n++) % 1900), y, n, [&](int, std::uint32_t) { return text; });
  }
  // The prompt: user and host in green, the path in blue.
  drawLine(s, 8, 400, y, n, [&](int w, std::uint32_t) { return w == 0 ? Rgb{80, 220, 80} : Rgb{100, 140, 255}; });
  return s;
}

Screen codeEditor() {
  Screen s;
  s.fill(0, 0, kW, kH, {250, 250, 250});
  s.fill(0, 0, 300, kH, {238, 238, 242});                  // file tree
  s.fill(300, 0, kW, 36, {228, 228, 232});                 // tabs
  s.fill(300, 0, 500, 36, {250, 250, 250});
  s.fill(0, kH - 24, kW, kH, {0, 122, 204});               // status bar
  std::uint32_t n = 3;
  for (std::int64_t y = 50; y + 16 < kH - 30; y += 20) {
    drawLine(s, 20, 280, y, n, [](int, std::uint32_t) { return Rgb{60, 60, 60}; });
  }
  const Rgb keyword{0, 0, 220}, string{170, 30, 30}, comment{0, 128, 0}, type{38, 127, 153};
  for (std::int64_t y = 50; y + 16 < kH - 30; y += 20) {
    drawLine(s, 310, 360, y, n, [](int, std::uint32_t) { return Rgb{150, 150, 150}; });  // line numbers
    const std::int64_t indent = 380 + static_cast<std::int64_t>(hash(n++) % 5) * 32;
    drawLine(s, indent, 1800, y, n, [&](int w, std::uint32_t k) {
      switch (hash(k + static_cast<std::uint32_t>(w)) % 6) {
        case 0: return keyword;
        case 1: return string;
        case 2: return comment;
        case 3: return type;
        default: return kBlack;
      }
    });
  }
  return s;
}

Screen photoScreen() {
  Screen s;
  photo(s, 0, 0, kW, kH, 5);
  return s;
}

Screen mixed() {
  Screen s;
  photo(s, 0, 0, kW, kH - 40, 9);                          // wallpaper
  s.fill(0, kH - 40, kW, kH, {32, 32, 40});                // task bar
  for (int i = 0; i < 8; ++i) {
    const auto u = static_cast<std::uint32_t>(i);
    const Rgb icon{double(hash(u * 3) % 200 + 55), double(hash(u * 3 + 1) % 200 + 55), double(hash(u * 3 + 2) % 200 + 55)};
    s.fill(60 + i * 52, kH - 34, 88 + i * 52, kH - 6, icon);
  }
  // A document window with sub-pixel-rendered text (as ClearType draws
  // it), and a browser window with a picture and links.
  windowFrame(s, 120, 80, 1000, 900, {230, 230, 230});
  s.fill(120, 112, 1000, 900, kWhite);
  std::uint32_t n = 4;
  for (std::int64_t y = 130; y + 16 < 890; y += 22) {
    drawLine(s, 140, 980, y, n, [](int w, std::uint32_t) { return w % 7 == 5 ? Rgb{200, 30, 30} : kBlack; }, true);
  }
  windowFrame(s, 900, 200, 1800, 1000, {0, 90, 170});
  s.fill(900, 232, 1800, 1000, kWhite);
  photo(s, 920, 250, 1780, 620, 11);
  for (std::int64_t y = 640; y + 16 < 990; y += 22) {
    drawLine(s, 920, 1780, y, n, [](int w, std::uint32_t) { return w % 6 == 3 ? Rgb{20, 60, 200} : kBlack; });
  }
  return s;
}

struct Named {
  const char* name;
  Screen (*make)();
};
constexpr Named kScreens[] = {
    {"text", textPage}, {"terminal", terminal}, {"code", codeEditor}, {"photo", photoScreen}, {"mixed", mixed}};

const Screen& screen(std::size_t i) {
  static std::map<std::size_t, Screen> cache;
  auto it = cache.find(i);
  if (it == cache.end()) it = cache.emplace(i, kScreens[i].make()).first;
  return it->second;
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

std::vector<tiles::Rect> wholeScreenTiles() {
  const tiles::Rect whole{0, 0, kW, kH};
  std::vector<tiles::Rect> out;
  tiles::cutTiles(std::span<const tiles::Rect>(&whole, 1), out);
  return out;
}

struct Quality {
  double psnr = 0;
  double satErr = 0;
};

// Decodes every tile (as a browser would: default upsampling) and compares
// with the screen.
Quality measure(const Screen& s, const std::vector<tiles::Rect>& tiles,
                const std::vector<std::vector<std::uint8_t>>& jpegs) {
  tjhandle tj = tjInitDecompress();
  double se = 0, satSum = 0;
  std::size_t satN = 0;
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const tiles::Rect& r = tiles[i];
    rgb.resize(static_cast<std::size_t>(r.w * r.h * 3));
    tjDecompress2(tj, jpegs[i].data(), static_cast<unsigned long>(jpegs[i].size()), rgb.data(), int(r.w), 0,
                  int(r.h), TJPF_RGB, 0);
    for (std::int64_t y = 0; y < r.h; ++y) {
      for (std::int64_t x = 0; x < r.w; ++x) {
        const std::uint8_t* src = &s.pix[static_cast<std::size_t>(((r.y + y) * kW + r.x + x) * 4)];
        const std::uint8_t* got = &rgb[static_cast<std::size_t>((y * r.w + x) * 3)];
        const int want[3] = {src[2], src[1], src[0]};
        int e = 0;
        for (int c = 0; c < 3; ++c) {
          const int d = got[c] - want[c];
          se += double(d * d);
          e += std::abs(d);
        }
        if (*std::max_element(want, want + 3) - *std::min_element(want, want + 3) >= 96) {
          satSum += e;
          satN += 3;
        }
      }
    }
  }
  tjDestroy(tj);
  const double mse = se / double(kW * kH * 3);
  return {mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0, satN ? satSum / double(satN) : 0};
}

void BM_ChromaScreens(benchmark::State& state) {
  const Screen& s = screen(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(kScreens[state.range(0)].name);
  const auto tiles = wholeScreenTiles();
  const std::array<tiles::Chroma, 3> ways{tiles::Chroma::k444, tiles::Chroma::k420, tiles::Chroma::kPerTile};
  const std::array<const char*, 3> suffix{"444", "420", "tile"};
  std::array<tiles::TileEncoder, 3> enc{tiles::TileEncoder(ways[0]), tiles::TileEncoder(ways[1]),
                                        tiles::TileEncoder(ways[2])};
  std::array<double, 3> ms{1e9, 1e9, 1e9};  // the fastest iteration of each
  std::array<std::size_t, 3> bytes{};
  std::array<std::vector<std::vector<std::uint8_t>>, 3> jpegs;
  std::array<int, 3> kinds{};
  double copyMs = 1e9, notingCopyMs = 1e9, edgesMs = 1e9, aloneMs = 1e9;
  const tiles::Rect whole{0, 0, kW, kH};
  tiles::PreviousFrame previous;
  std::vector<std::int64_t> firstColourRows;
  std::vector<tiles::TileChroma> chosen(tiles.size());
  for (auto& j : jpegs) j.resize(tiles.size());
  auto timed = [](double& best, auto&& work) {
    const double t0 = threadCpuMs();
    work();
    best = std::min(best, threadCpuMs() - t0);
  };
  for (auto _ : state) {
    // The stream's copy into the previous frame, plain and noting grey rows,
    // each followed by the choice as the encoders then meet the frame: the
    // part left to them, and the whole choice as a pass of its own.
    previous.reset();
    timed(copyMs, [&] { previous.copyFrom(s.frame(), std::span<const tiles::Rect>(&whole, 1), nullptr); });
    timed(aloneMs, [&] {
      for (std::size_t i = 0; i < tiles.size(); ++i) chosen[i] = tiles::chooseChroma(s.frame(), tiles[i]);
    });
    previous.reset();
    timed(notingCopyMs,
          [&] { previous.copyFrom(s.frame(), std::span<const tiles::Rect>(&whole, 1), &firstColourRows); });
    timed(edgesMs, [&] {
      for (std::size_t i = 0; i < tiles.size(); ++i) chosen[i] = tiles::chooseChroma(s.frame(), tiles[i], firstColourRows[i]);
    });
    for (std::size_t w = 0; w < 3; ++w) {
      bytes[w] = 0;
      const double t0 = threadCpuMs();
      for (std::size_t i = 0; i < tiles.size(); ++i) {
        auto jpeg = enc[w].encode(s.frame(), tiles[i], kQuality, w == 2 ? firstColourRows[i] : tiles::kColourRowUnknown);
        if (!jpeg.ok()) {
          state.SkipWithError(jpeg.error().message().c_str());
          return;
        }
        bytes[w] += jpeg->size();
        jpegs[w][i].assign(jpeg->begin(), jpeg->end());
        if (w == 2) ++kinds[static_cast<std::size_t>(enc[w].last_chroma())];
      }
      ms[w] = std::min(ms[w], threadCpuMs() - t0);
    }
  }
  const double n = double(state.iterations());
  for (std::size_t w = 0; w < 3; ++w) {
    const Quality q = measure(s, tiles, jpegs[w]);
    state.counters[std::string("ms_") + suffix[w]] = ms[w];
    state.counters[std::string("kib_") + suffix[w]] = double(bytes[w]) / 1024;
    state.counters[std::string("psnr_") + suffix[w]] = q.psnr;
    state.counters[std::string("sat_err_") + suffix[w]] = q.satErr;
  }
  state.counters["speedup"] = ms[0] / ms[2];
  // A noting copy that comes out faster than the plain one costs nothing.
  state.counters["choice_pct"] = 100 * (edgesMs + std::max(0.0, notingCopyMs - copyMs)) / ms[2];
  state.counters["copy_ms"] = copyMs;
  state.counters["noting_copy_ms"] = notingCopyMs;
  state.counters["alone_pct"] = 100 * aloneMs / ms[2];
  state.counters["grey"] = kinds[0] / n;
  state.counters["t420"] = kinds[1] / n;
  state.counters["t444"] = kinds[2] / n;
}

// The whole screen after a refresh, on 2 workers: chroma 444 (fixed 4:4:4)
// or 0 (the choice per tile).
void BM_WholeScreenTwoCores(benchmark::State& state) {
  const Screen& s = screen(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(kScreens[state.range(0)].name);
  static tiles::MessageBuilder perTile(2, tiles::Chroma::kPerTile);
  static tiles::MessageBuilder full(2, tiles::Chroma::k444);
  tiles::MessageBuilder& builder = state.range(1) == 444 ? full : perTile;
  const tiles::Rect whole{0, 0, kW, kH};
  const std::span<const tiles::Rect> rects(&whole, 1);
  tiles::PreviousFrame previous;
  std::vector<std::int64_t> firstColourRows;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // As the stream does it: the copy into the previous frame (noting grey
    // rows for the choice), then the message.
    previous.reset();
    previous.copyFrom(s.frame(), rects, &builder == &perTile ? &firstColourRows : nullptr);
    auto m = builder.buildMessage(s.frame(), rects, kQuality, firstColourRows);
    if (!m.ok()) {
      state.SkipWithError(m.error().message().c_str());
      return;
    }
    bytes = m->size();
  }
  state.counters["kib"] = double(bytes) / 1024;
}

void screens(benchmark::internal::Benchmark* b) {
  b->ArgName("screen");
  for (std::size_t i = 0; i < std::size(kScreens); ++i) b->Arg(static_cast<std::int64_t>(i));
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ChromaScreens)->Apply(screens)->Iterations(9);
BENCHMARK(BM_WholeScreenTwoCores)
    ->ArgNames({"screen", "chroma"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 444}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
