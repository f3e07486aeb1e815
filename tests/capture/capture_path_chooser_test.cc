#include "capture/capture_path_chooser.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "capture/dxgi_capturer.h"
#include "fake_paths.h"

namespace capture {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::FakeClock;
using testing::FakePath;
using testing::LogLines;

constexpr std::uint8_t kDxgiTag = 0xD1;
constexpr std::uint8_t kGdiTag = 0x61;
const std::string kFallbackLine =
    "DXGI nicht nutzbar (DuplicateOutput fehlgeschlagen) \xE2\x80\x93 vorübergehend GDI, Desktop \"Default\"";
const std::string kBackLine = "DXGI wieder aktiv auf Desktop \"Default\"";

class ChooserTest : public ::testing::Test {
 protected:
  // Which path made the frame of a successful capture.
  static std::uint8_t Source(const base::Result<CapturedFrame>& shot) {
    EXPECT_TRUE(shot.ok()) << shot.error().message();
    return shot.ok() ? shot->frame.Pix[0] : 0;
  }

  FakePath dxgi_{kDxgiTag};
  FakePath gdi_{kGdiTag};
  FakeClock clock_;
  LogLines log_lines_;
  CaptureLog log_{log_lines_.Sink(), "Default"};
  CapturePathChooser chooser_{dxgi_, gdi_, clock_.Fn(), log_};
};

TEST_F(ChooserTest, DxgiServesWhileItWorks) {
  EXPECT_EQ(Source(chooser_.Capture()), kDxgiTag);
  EXPECT_EQ(Source(chooser_.Capture()), kDxgiTag);
  EXPECT_EQ(gdi_.captures, 0);
  EXPECT_FALSE(chooser_.using_gdi());
  EXPECT_THAT(log_lines_.lines, IsEmpty());
}

TEST_F(ChooserTest, AccessLostIsPassedThroughWithoutGdi) {
  dxgi_.LoseAccessNext();
  auto shot = chooser_.Capture();
  ASSERT_FALSE(shot.ok());
  EXPECT_EQ(shot.error().message(), "access-lost");
  EXPECT_EQ(gdi_.captures, 0);
  EXPECT_EQ(dxgi_.releases, 0);
  EXPECT_FALSE(chooser_.using_gdi());
  // No retry delay: the very next capture tries DXGI again.
  EXPECT_EQ(Source(chooser_.Capture()), kDxgiTag);
  EXPECT_THAT(log_lines_.lines, IsEmpty());
}

TEST_F(ChooserTest, FailureFallsBackToGdiForOneAndAHalfSeconds) {
  const auto t0 = clock_.now;
  dxgi_.FailNext("DuplicateOutput fehlgeschlagen");
  EXPECT_EQ(Source(chooser_.Capture()), kGdiTag);
  EXPECT_EQ(dxgi_.releases, 1);
  EXPECT_TRUE(chooser_.using_gdi());
  EXPECT_THAT(log_lines_.lines, ElementsAre(kFallbackLine));

  // 1 s and 1.499 s later: GDI without trying DXGI.
  clock_.now = t0 + 1000ms;
  EXPECT_EQ(Source(chooser_.Capture()), kGdiTag);
  clock_.now = t0 + 1499ms;
  EXPECT_EQ(Source(chooser_.Capture()), kGdiTag);
  EXPECT_EQ(dxgi_.captures, 1);

  // At 1.5 s DXGI is tried again and, working, takes over with one line.
  clock_.now = t0 + 1500ms;
  EXPECT_EQ(Source(chooser_.Capture()), kDxgiTag);
  EXPECT_EQ(dxgi_.captures, 2);
  EXPECT_FALSE(chooser_.using_gdi());
  EXPECT_THAT(log_lines_.lines, ElementsAre(kFallbackLine, kBackLine));
}

TEST_F(ChooserTest, FailedRetriesStayQuietAndPushTheRetryTimeOn) {
  const auto t0 = clock_.now;
  dxgi_.FailNext("DuplicateOutput fehlgeschlagen");
  chooser_.Capture();
  clock_.now = t0 + 1600ms;
  dxgi_.FailNext("D3D11CreateDevice fehlgeschlagen");
  EXPECT_EQ(Source(chooser_.Capture()), kGdiTag);
  EXPECT_EQ(dxgi_.captures, 2);
  EXPECT_EQ(dxgi_.releases, 2);
  // The retry time counts from the failed retry, not from the first failure.
  clock_.now = t0 + 3099ms;
  EXPECT_EQ(Source(chooser_.Capture()), kGdiTag);
  EXPECT_EQ(dxgi_.captures, 2);
  clock_.now = t0 + 3100ms;
  EXPECT_EQ(Source(chooser_.Capture()), kDxgiTag);
  EXPECT_THAT(log_lines_.lines, ElementsAre(kFallbackLine, kBackLine));
}

TEST_F(ChooserTest, TheRetryDelayCountsFromTheEndOfASlowFailedAttempt) {
  // Opening DXGI may take longer than the delay itself (under Wine each of
  // its tries makes a device); GDI must still get its 1.5 s.
  dxgi_.during = [this] { clock_.now += 2000ms; };
  const auto t0 = clock_.now;
  dxgi_.FailNext("DuplicateOutput fehlgeschlagen");
  EXPECT_EQ(Source(chooser_.Capture()), kGdiTag);
  clock_.now = t0 + 2000ms + 1499ms;
  EXPECT_EQ(Source(chooser_.Capture()), kGdiTag);
  EXPECT_EQ(dxgi_.captures, 1);
  clock_.now = t0 + 2000ms + 1500ms;
  EXPECT_EQ(Source(chooser_.Capture()), kDxgiTag);
  EXPECT_EQ(dxgi_.captures, 2);
}

TEST_F(ChooserTest, AccessLostDuringGdiKeepsGdiState) {
  const auto t0 = clock_.now;
  dxgi_.FailNext("DuplicateOutput fehlgeschlagen");
  chooser_.Capture();
  clock_.now = t0 + 1500ms;
  dxgi_.LoseAccessNext();
  auto shot = chooser_.Capture();
  ASSERT_FALSE(shot.ok());
  EXPECT_TRUE(IsAccessLost(shot.error()));
  EXPECT_EQ(gdi_.captures, 1);
  EXPECT_TRUE(chooser_.using_gdi());
  // Still past the retry time: DXGI again, and its return is reported.
  EXPECT_EQ(Source(chooser_.Capture()), kDxgiTag);
  EXPECT_THAT(log_lines_.lines, ElementsAre(kFallbackLine, kBackLine));
}

TEST_F(ChooserTest, BothFailingGivesTheGdiError) {
  dxgi_.FailNext("DuplicateOutput fehlgeschlagen");
  gdi_.FailNext("Bildschirm derzeit nicht lesbar");
  auto shot = chooser_.Capture();
  ASSERT_FALSE(shot.ok());
  EXPECT_EQ(shot.error().message(), "Bildschirm derzeit nicht lesbar");
  // The next capture inside the delay goes to GDI again.
  EXPECT_EQ(Source(chooser_.Capture()), kGdiTag);
  EXPECT_EQ(dxgi_.captures, 1);
}

TEST_F(ChooserTest, DesktopSwitchTriesDxgiAtOnceAndLogsTheFallbackAgain) {
  dxgi_.FailNext("DuplicateOutput fehlgeschlagen");
  chooser_.Capture();
  chooser_.Reset();
  log_.DesktopChanged("Winlogon");
  dxgi_.FailNext("DuplicateOutput fehlgeschlagen");
  EXPECT_EQ(Source(chooser_.Capture()), kGdiTag);  // same instant: DXGI was tried anyway
  EXPECT_EQ(dxgi_.captures, 2);
  EXPECT_THAT(log_lines_.lines,
              ElementsAre(kFallbackLine, "DXGI nicht nutzbar (DuplicateOutput fehlgeschlagen) \xE2\x80\x93 "
                                         "vorübergehend GDI, Desktop \"Winlogon\""));
}

const std::string kBackoffLine =
    "DXGI vom System nicht unterstützt \xE2\x80\x93 neue Versuche in wachsendem Abstand bis 60 s";

// The times, from the first failure, at which DXGI is tried while the system
// keeps failing with `fail` (each attempt taking `attempt` of clock time),
// over `span`.
std::vector<std::chrono::milliseconds> AttemptTimes(const std::function<void(FakePath&)>& fail,
                                                    std::chrono::milliseconds span,
                                                    std::chrono::milliseconds attempt = 0ms) {
  FakePath dxgi(kDxgiTag), gdi(kGdiTag);
  FakeClock clock;
  CaptureLog log;
  CapturePathChooser chooser(dxgi, gdi, clock.Fn(), log);
  dxgi.during = [&] {
    clock.now += attempt;
    fail(dxgi);
  };
  const auto t0 = clock.now;
  std::vector<std::chrono::milliseconds> times;
  int seen = 0;
  while (clock.now - t0 < span) {
    const auto before = clock.now;
    EXPECT_TRUE(chooser.Capture().ok());
    if (dxgi.captures != seen) {
      seen = dxgi.captures;
      times.push_back(before - t0);
    }
    clock.now += 60ms;  // one stream cycle
  }
  return times;
}

TEST(ChooserBackoffTest, UnsupportedDoublesTheWaitUpToAMinute) {
  const auto times = AttemptTimes([](FakePath& d) { d.FailUnsupportedNext("DuplicateOutput fehlgeschlagen"); }, 300s);
  // Waits of 1.5, 3, 6, 12, 24, 48 s, then 60 s each; each attempt starts
  // at the first 60 ms cycle at or after its time.
  ASSERT_GE(times.size(), 9u);
  std::vector<std::chrono::milliseconds> gaps;
  for (std::size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
  const std::chrono::milliseconds want[] = {1500ms, 3000ms, 6000ms, 12000ms, 24000ms, 48000ms, 60000ms, 60000ms};
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_GE(gaps[i], want[i]) << "gap " << i;
    EXPECT_LT(gaps[i], want[i] + 60ms) << "gap " << i;
  }
  for (std::size_t i = std::size(want); i < gaps.size(); ++i) EXPECT_LT(gaps[i], 60060ms) << "gap " << i;
}

TEST(ChooserBackoffTest, OtherFailuresKeepTheFixedRetry) {
  const auto times = AttemptTimes([](FakePath& d) { d.FailNext("D3D11CreateDevice fehlgeschlagen"); }, 30s);
  for (std::size_t i = 1; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], 1500ms);
    EXPECT_LT(times[i] - times[i - 1], 1560ms);
  }
  EXPECT_GE(times.size(), 19u);
}

TEST_F(ChooserTest, UnsupportedIsLoggedOnceAndAnotherFailureGoesBackToTheFixedRetry) {
  auto t = clock_.now;
  dxgi_.FailUnsupportedNext("DuplicateOutput fehlgeschlagen");
  EXPECT_EQ(Source(chooser_.Capture()), kGdiTag);
  EXPECT_EQ(chooser_.unsupported_delay(), 3000ms);
  t += 1500ms;
  clock_.now = t;
  dxgi_.FailUnsupportedNext("DuplicateOutput fehlgeschlagen");
  EXPECT_EQ(Source(chooser_.Capture()), kGdiTag);
  EXPECT_EQ(dxgi_.captures, 2);
  // Now 3 s: nothing at 2.999 s.
  clock_.now = t + 2999ms;
  EXPECT_EQ(Source(chooser_.Capture()), kGdiTag);
  EXPECT_EQ(dxgi_.captures, 2);
  t += 3000ms;
  clock_.now = t;
  dxgi_.FailNext("D3D11CreateDevice fehlgeschlagen");
  EXPECT_EQ(Source(chooser_.Capture()), kGdiTag);
  EXPECT_EQ(dxgi_.captures, 3);
  EXPECT_EQ(chooser_.unsupported_delay(), 1500ms);
  // That failure waits 1.5 s, and so does the next unsupported one.
  t += 1500ms;
  clock_.now = t;
  dxgi_.FailUnsupportedNext("DuplicateOutput fehlgeschlagen");
  EXPECT_EQ(Source(chooser_.Capture()), kGdiTag);
  EXPECT_EQ(dxgi_.captures, 4);
  clock_.now = t + 1500ms;
  EXPECT_EQ(Source(chooser_.Capture()), kDxgiTag);
  EXPECT_EQ(dxgi_.captures, 5);
  // One fallback line and one back-off line until DXGI works again.
  EXPECT_THAT(log_lines_.lines, ElementsAre(kFallbackLine, kBackoffLine, kBackLine));
}

TEST_F(ChooserTest, SuccessAndDesktopSwitchStartTheBackoffAgain) {
  for (int i = 0; i < 3; ++i) {
    dxgi_.FailUnsupportedNext("kein Ausgabegerät");
    chooser_.Capture();
    clock_.now += 60s;
  }
  EXPECT_EQ(chooser_.unsupported_delay(), 12000ms);
  EXPECT_EQ(Source(chooser_.Capture()), kDxgiTag);
  EXPECT_EQ(chooser_.unsupported_delay(), 1500ms);

  for (int i = 0; i < 3; ++i) {
    dxgi_.FailUnsupportedNext("kein Ausgabegerät");
    chooser_.Capture();
    clock_.now += 60s;
  }
  EXPECT_EQ(chooser_.unsupported_delay(), 12000ms);
  chooser_.Reset();
  EXPECT_EQ(chooser_.unsupported_delay(), 1500ms);
  dxgi_.FailUnsupportedNext("kein Ausgabegerät");
  const auto t = clock_.now;
  EXPECT_EQ(Source(chooser_.Capture()), kGdiTag);
  clock_.now = t + 1500ms;
  EXPECT_EQ(Source(chooser_.Capture()), kDxgiTag);
}

// The DXGI path as it runs under Wine: every attempt fails in DuplicateOutput
// after making a device (here 700 ms of clock time). Over ten minutes of
// 60 ms cycles the capture stalls a handful of times, not every 1.5 s.
TEST(ChooserBackoffTest, AMachineWithoutDuplicationStallsRarely) {
  FakeClock clock;
  int opens = 0;
  CaptureLog log;
  DxgiCapturer dxgi(
      [&]() -> base::Result<std::unique_ptr<Duplication>> {
        ++opens;
        clock.now += 700ms;
        return base::Error::Unsupported("DuplicateOutput fehlgeschlagen");
      },
      {}, [&](std::chrono::milliseconds d) { clock.now += d; }, log);
  FakePath gdi(kGdiTag);
  CapturePathChooser chooser(dxgi, gdi, clock.Fn(), log);
  const auto t0 = clock.now;
  std::chrono::milliseconds stalled{0};
  while (clock.now - t0 < 600s) {
    const auto before = clock.now;
    EXPECT_TRUE(chooser.Capture().ok());
    stalled += clock.now - before;
    clock.now += 60ms;
  }
  // 1.5 + 3 + 6 + 12 + 24 + 48 s, then once a minute: 15 attempts.
  EXPECT_LE(opens, 16);
  EXPECT_LE(stalled, 16 * 700ms);
}

TEST(ChooserLogTest, WithoutASinkNothingIsLogged) {
  FakePath dxgi(kDxgiTag), gdi(kGdiTag);
  FakeClock clock;
  CaptureLog log;  // window mode
  CapturePathChooser chooser(dxgi, gdi, clock.Fn(), log);
  dxgi.FailNext("x");
  EXPECT_TRUE(chooser.Capture().ok());
  EXPECT_TRUE(chooser.using_gdi());
}

}  // namespace
}  // namespace capture
