#include "capture/capture_path_chooser.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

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
