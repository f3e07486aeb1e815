// The whole device side against the relay over TLS with a pinned
// certificate: a 1920x1080 screen that keeps changing, a few hundred cycles
// of updates and acks, and the technician's picture matching the screen.

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/session_fixture.h"
#include "support/test_cert.h"

namespace coretest {
namespace {

using namespace std::chrono_literals;

// A desktop-like picture: a gradient wallpaper and a window that moves. Only
// the window's old and new places are repainted, so a cycle stays cheap.
void PaintWallpaper(std::vector<std::uint8_t>& px, std::int64_t w, std::int64_t x0, std::int64_t y0,
                    std::int64_t x1, std::int64_t y1) {
  for (std::int64_t y = y0; y < y1; ++y) {
    for (std::int64_t x = x0; x < x1; ++x) {
      std::uint8_t* p = &px[static_cast<std::size_t>((y * w + x) * 4)];
      p[0] = static_cast<std::uint8_t>(x / 8);
      p[1] = static_cast<std::uint8_t>(y / 5);
      p[2] = 90;
      p[3] = 0;
    }
  }
}

constexpr std::int64_t kWindowW = 300;
constexpr std::int64_t kWindowH = 200;

void PaintWindow(std::vector<std::uint8_t>& px, std::int64_t w, std::int64_t h, int n, bool erase) {
  std::int64_t left = (n * 37) % (w - kWindowW);
  std::int64_t top = (n * 23) % (h - kWindowH);
  if (erase) {
    PaintWallpaper(px, w, left, top, left + kWindowW, top + kWindowH);
    return;
  }
  for (std::int64_t y = top; y < top + kWindowH; ++y) {
    for (std::int64_t x = left; x < left + kWindowW; ++x) {
      std::uint8_t* p = &px[static_cast<std::size_t>((y * w + x) * 4)];
      p[0] = 240;
      p[1] = static_cast<std::uint8_t>(200 + (x + y) % 40);  // some texture inside the window
      p[2] = 240;
    }
  }
}

class EndToEndTest : public SessionFixture {};

TEST_F(EndToEndTest, APinnedTlsSessionKeepsTheTechniciansPictureInStep) {
  testsupport::TestCertificate cert = testsupport::MakeSelfSignedCertificate("localhost");
  DeviceServer tlsServer(cert);
  std::string pin;
  for (std::size_t i = 0; i < cert.sha256_hex.size(); i += 2) {
    if (!pin.empty()) pin += ':';
    pin += cert.sha256_hex.substr(i, 2);
  }
  for (char& c : pin) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  plat.Resize(1920, 1080);
  std::atomic<bool> animating{true};
  int shown = 0;  // the window's step on screen; touched only by captures
  plat.Animate([&](std::vector<std::uint8_t>& px, std::int64_t w, std::int64_t h, int n) {
    if (n == 1) {
      PaintWallpaper(px, w, 0, 0, w, h);
    } else if (!animating.load()) {
      return;
    } else {
      PaintWindow(px, w, h, shown, /*erase=*/true);
    }
    shown = n;
    PaintWindow(px, w, h, shown, /*erase=*/false);
  });
  timing.cycle = 2ms;
  clockOverride = &core::SystemClock();
  Start(core::Config{"localhost:" + std::to_string(tlsServer.Port()), pin, "E-1"});

  auto peer = tlsServer.Accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(peer->NextMsg());
  peer->Send(R"({"t":"welcome","id":"D-100"})");
  Admit(*peer, "s1");
  EXPECT_EQ(tlsServer.Requests().at(0).server_name, "localhost");

  std::vector<std::uint8_t> canvas(1920 * 1080 * 4, 0);
  auto apply = [&](const std::vector<Tile>& tiles) {
    for (const Tile& t : tiles) {
      std::vector<std::uint8_t> px = DecodeTile(t);
      ASSERT_EQ(px.size(), static_cast<std::size_t>(t.w * t.h * 4));
      for (int row = 0; row < t.h; ++row) {
        std::copy_n(&px[static_cast<std::size_t>(row * t.w * 4)], t.w * 4,
                    &canvas[static_cast<std::size_t>(((t.y + row) * 1920 + t.x) * 4)]);
      }
    }
  };

  int updates = 0;
  for (; updates < 200; ++updates) {
    auto bytes = peer->NextBinary(10s);
    ASSERT_TRUE(bytes) << "after " << updates << " updates";
    auto tiles = ParseUpdate(*bytes);
    ASSERT_TRUE(tiles);
    apply(*tiles);
    peer->Send(R"({"t":"ack"})");
  }
  animating = false;
  // Take updates until the screen has been still for a while.
  while (auto bytes = peer->NextBinary(300ms)) {
    apply(ParseUpdate(*bytes).value_or(std::vector<Tile>{}));
    peer->Send(R"({"t":"ack"})");
  }

  std::vector<std::uint8_t> screen = plat.Pixels();
  long long total = 0;
  for (std::size_t i = 0; i < screen.size(); i += 4) {
    for (int c = 0; c < 3; ++c) total += std::abs(int(screen[i + c]) - int(canvas[i + c]));
  }
  double meanError = double(total) / double(screen.size() / 4 * 3);
  EXPECT_LT(meanError, 3.0);
  EXPECT_TRUE(client->Status().InSession);
  Stop();  // the animation uses this test's locals
}

}  // namespace
}  // namespace coretest
