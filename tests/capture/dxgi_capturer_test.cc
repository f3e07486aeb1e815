/*
 * Tests DxgiCapturer against a scripted fake duplication, with fake pointer, sleep and log
 * callbacks. DuplicationScript is the state that the fixture and every FakeDuplication share: each
 * Grab takes one Step from its front, and the constructor and destructor keep a count of
 * duplications still alive. The fixture's opener counts opens and can fail a set number of times
 * or report Unsupported. The tests pin down several behaviours: the retry and pause rule for
 * opening, how many grabs a new or existing duplication waits, what a grab error releases, where
 * the pointer marker is drawn, and when the success line is logged. A last test covers
 * CopyPitchedRows.
 */
#include "capture/dxgi_capturer.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <deque>
#include <memory>

#include "fake_paths.h"

namespace capture {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::LogLines;

// What a scripted grab does.
enum class Step { kImage, kTimeout, kLost, kFail };

// Each test scripts the exact sequence of grab results, and can read back afterwards how many
// grabs were made and how many duplications exist.
struct DuplicationScript {
  std::deque<Step> grabs;      // with nothing left: time-out
  int grab_calls = 0;
  // The constructor increments this and the destructor decrements it, so a value of 0 shows that
  // the capturer destroyed the duplication rather than only dropping its pointer.
  int alive = 0;               // duplications not yet destroyed
  // A 4x3 output at the origin, matching the frame size the tests expect; fill is written to every
  // byte of a scripted image.
  ScreenRect output{0, 0, 4, 3};
  std::uint8_t fill = 0x20;
};

class FakeDuplication : public Duplication {
 public:
  explicit FakeDuplication(DuplicationScript& script) : script_(script) { ++script_.alive; }
  ~FakeDuplication() override { --script_.alive; }

  // Every call counts in grab_calls, including calls on an empty script. Both an empty script and
  // kTimeout return false (no new image); kLost and kFail return errors; only kImage fills the
  // image and returns true.
  base::Result<bool> Grab(DuplicatedImage& image) override {
    ++script_.grab_calls;
    if (script_.grabs.empty()) return false;
    const Step next = script_.grabs.front();
    script_.grabs.pop_front();
    switch (next) {
      case Step::kTimeout: return false;
      case Step::kLost: return AccessLostError();
      case Step::kFail: return base::Error("Map fehlgeschlagen");
      case Step::kImage: break;
    }
    image.rect = script_.output;
    // Four bytes per pixel, so the default 4x3 output gives 48 bytes.
    image.pix.assign(static_cast<std::size_t>(script_.output.w * script_.output.h * 4), script_.fill);
    return true;
  }

 private:
  DuplicationScript& script_;
};

class DxgiCapturerTest : public ::testing::Test {
 protected:
  DxgiCapturer::Opener Opener() {
    // Unsupported is checked before the failure countdown, so it wins when both are set; with
    // open_failures_ at N, the first N opens fail and later ones succeed.
    return [this]() -> base::Result<std::unique_ptr<Duplication>> {
      ++opens_;
      if (open_unsupported_) return base::Error::Unsupported("DuplicateOutput fehlgeschlagen");
      if (open_failures_ > 0) {
        --open_failures_;
        return base::Error("DuplicateOutput fehlgeschlagen");
      }
      // The fake keeps a reference to script_. That is sound only because capturer_ is declared
      // after script_ and so is destroyed first, together with any duplication it still holds.
      return std::unique_ptr<Duplication>(std::make_unique<FakeDuplication>(script_));
    };
  }

  DuplicationScript script_;
  int opens_ = 0;
  int open_failures_ = 0;
  bool open_unsupported_ = false;
  std::vector<std::chrono::milliseconds> sleeps_;
  std::optional<PointerPosition> pointer_;  // hidden
  LogLines log_lines_;
  // Members are built in declaration order, so log_lines_ exists before log_ takes its sink, and
  // log_ exists before capturer_ is given it.
  CaptureLog log_{log_lines_.Sink(), "Default"};
  // The sleep callback records each pause instead of waiting, so the tests run instantly and can
  // check the exact delays.
  DxgiCapturer capturer_{Opener(), [this] { return pointer_; },
                         [this](std::chrono::milliseconds d) { sleeps_.push_back(d); }, log_};
};

// All four tries fail, so the last error is returned. A 70 ms pause follows every failed open,
// including the fourth, and the capturer keeps no duplication afterwards.
TEST_F(DxgiCapturerTest, OpenIsTriedFourTimesWithAPauseAfterEach) {
  open_failures_ = 4;
  auto shot = capturer_.Capture();
  ASSERT_FALSE(shot.ok());
  EXPECT_EQ(shot.error().message(), "DuplicateOutput fehlgeschlagen");
  EXPECT_EQ(opens_, 4);
  EXPECT_THAT(sleeps_, ElementsAre(70ms, 70ms, 70ms, 70ms));
  EXPECT_FALSE(capturer_.has_duplication());
}

// An Unsupported error is returned at once with its kind kept: there is no retry and no pause.
TEST_F(DxgiCapturerTest, OpenIsTriedOnceWhereTheSystemCannotDuplicate) {
  open_unsupported_ = true;
  auto shot = capturer_.Capture();
  ASSERT_FALSE(shot.ok());
  EXPECT_EQ(shot.error().message(), "DuplicateOutput fehlgeschlagen");
  EXPECT_EQ(shot.error().kind(), base::ErrorKind::kUnsupported);
  EXPECT_EQ(opens_, 1);
  EXPECT_TRUE(sleeps_.empty());
}

// Three failures give exactly three pauses and no pause after the open that succeeds.
TEST_F(DxgiCapturerTest, OpenSucceedingOnTheFourthTry) {
  open_failures_ = 3;
  script_.grabs = {Step::kImage};
  EXPECT_TRUE(capturer_.Capture().ok());
  EXPECT_EQ(opens_, 4);
  EXPECT_EQ(sleeps_.size(), 3u);
}

// Nothing is scripted, so every grab times out. The first capture gives up after 15 grabs and
// reports access lost, but it keeps the duplication open.
TEST_F(DxgiCapturerTest, NewDuplicationWaitsFifteenGrabsThenStaysInPlace) {
  auto shot = capturer_.Capture();
  ASSERT_FALSE(shot.ok());
  EXPECT_TRUE(IsAccessLost(shot.error()));
  EXPECT_EQ(script_.grab_calls, 15);
  EXPECT_TRUE(capturer_.has_duplication());

  // The next capture waits on the same duplication, again up to 15 grabs.
  script_.grabs = {Step::kTimeout, Step::kTimeout, Step::kImage};
  auto second = capturer_.Capture();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(opens_, 1);
  // 15 grabs from the first capture plus 3 from the second (two time-outs, then the image) make
  // 18, and there is still only one open.
  EXPECT_EQ(script_.grab_calls, 18);
  EXPECT_EQ(second->frame.W, 4);
  EXPECT_EQ(second->frame.H, 3);
  EXPECT_EQ(second->frame.Pix.size(), 4u * 3u * 4u);
  EXPECT_THAT(log_lines_.lines, ElementsAre("Bild ok (DXGI) 4x3 auf Desktop \"Default\""));
}

// After the first image exists, a time-out returns the stored image after a single grab instead of
// waiting up to 15 grabs.
TEST_F(DxgiCapturerTest, UnchangedScreenReturnsTheLastImageAfterOneGrab) {
  script_.grabs = {Step::kImage};
  auto first = capturer_.Capture();
  ASSERT_TRUE(first.ok());
  const std::vector<std::uint8_t> before(first->frame.Pix.begin(), first->frame.Pix.end());
  const int grabs = script_.grab_calls;

  auto again = capturer_.Capture();  // nothing scripted: time-out
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(script_.grab_calls, grabs + 1);
  EXPECT_EQ(std::vector<std::uint8_t>(again->frame.Pix.begin(), again->frame.Pix.end()), before);
  EXPECT_EQ(log_lines_.lines.size(), 1u);  // success logged once per desktop
}

// For both failure kinds, a grab error frees the duplication, and only kLost is reported as access
// lost. The following capture opens a new duplication, and because that duplication has no image
// yet, a time-out makes it keep waiting rather than return the old frame.
TEST_F(DxgiCapturerTest, GrabErrorsFreeTheDuplication) {
  struct Case {
    Step failure;
    bool access_lost;
  };
  for (const Case& c : {Case{Step::kLost, true}, Case{Step::kFail, false}}) {
    script_.grabs = {Step::kImage, c.failure};
    const int opened = opens_;
    ASSERT_TRUE(capturer_.Capture().ok());
    auto shot = capturer_.Capture();
    ASSERT_FALSE(shot.ok());
    EXPECT_EQ(IsAccessLost(shot.error()), c.access_lost) << shot.error().message();
    EXPECT_FALSE(capturer_.has_duplication());
    EXPECT_EQ(script_.alive, 0);
    // The next capture makes a new duplication and waits for its first image.
    script_.grabs = {Step::kTimeout, Step::kImage};
    EXPECT_TRUE(capturer_.Capture().ok());
    // This iteration makes two opens: one for the first capture, and one after the error freed the
    // duplication.
    EXPECT_EQ(opens_, opened + 2);
    // Releasing here means the next iteration also starts without a duplication, so its count of
    // opened + 2 holds as well.
    capturer_.Release();
  }
}

// The marker position is the pointer position minus the output origin: (1930 - 1920, 12 - 0) gives
// local pixel (10, 12).
TEST_F(DxgiCapturerTest, MarkerIsDrawnRelativeToTheOutputOrigin) {
  // Output 0 lies right of a 1920-pixel monitor; the pointer is on it.
  script_.output = {1920, 0, 40, 30};
  script_.grabs = {Step::kImage};
  pointer_ = PointerPosition{1930, 12};
  auto shot = capturer_.Capture();
  ASSERT_TRUE(shot.ok());
  EXPECT_EQ(shot->rect, (ScreenRect{1920, 0, 40, 30}));
  // Reads the first byte of pixel (x, y) in a 40-pixel-wide frame stored row by row; for (10, 12)
  // that is (12 * 40 + 10) * 4 = 1960.
  auto pixel = [&](int x, int y) { return shot->frame.Pix[static_cast<std::size_t>((y * 40 + x) * 4)]; };
  EXPECT_EQ(pixel(10, 12), 255);
  EXPECT_EQ(pixel(10, 11), 0);
  // Pixel (30, 12) is on the marker's row but 20 pixels to its right, so it keeps the fill value.
  EXPECT_EQ(pixel(30, 12), 0x20);  // outside the cross
}

// With pointer_ left empty, every byte keeps the fill value.
TEST_F(DxgiCapturerTest, HiddenPointerLeavesTheImageAlone) {
  script_.grabs = {Step::kImage};
  auto shot = capturer_.Capture();
  ASSERT_TRUE(shot.ok());
  for (std::uint8_t byte : shot->frame.Pix) ASSERT_EQ(byte, 0x20);
}

// After a desktop change and a release, the next success is logged again, naming the new desktop.
TEST_F(DxgiCapturerTest, SuccessLineReturnsAfterADesktopChange) {
  script_.grabs = {Step::kImage, Step::kImage};
  ASSERT_TRUE(capturer_.Capture().ok());
  log_.DesktopChanged("Winlogon");
  capturer_.Release();
  ASSERT_TRUE(capturer_.Capture().ok());
  EXPECT_THAT(log_lines_.lines, ElementsAre("Bild ok (DXGI) 4x3 auf Desktop \"Default\"",
                                            "Bild ok (DXGI) 4x3 auf Desktop \"Winlogon\""));
}

// A default-built CaptureLog and an empty pointer callback still give a successful capture.
TEST(DxgiCapturerLogTest, WindowModeLogsNothing) {
  DuplicationScript script;
  script.grabs = {Step::kImage};
  CaptureLog log;
  DxgiCapturer capturer(
      [&]() -> base::Result<std::unique_ptr<Duplication>> {
        return std::unique_ptr<Duplication>(std::make_unique<FakeDuplication>(script));
      },
      {}, [](std::chrono::milliseconds) {}, log);
  EXPECT_TRUE(capturer.Capture().ok());
}

}  // namespace
}  // namespace capture

namespace capture {
namespace {

// As this test shows, CopyPitchedRows resizes the target to w*h*4 bytes and copies w*4 bytes from
// each source row, stepping through the source by the pitch. Here row r's bytes r*12 to r*12+7
// land at r*8.
TEST(CopyPitchedRowsTest, SkipsThePaddingOfEachMappedRow) {
  // 2x3 image in a mapping with 12 bytes per row (8 used, 4 padding).
  std::vector<std::uint8_t> mapped(12 * 3);
  for (std::size_t i = 0; i < mapped.size(); ++i) mapped[i] = static_cast<std::uint8_t>(i);
  std::vector<std::uint8_t> pix(100, 0xEE);  // larger store: cut to the image
  CopyPitchedRows(pix, mapped.data(), 2, 3, 12);
  ASSERT_EQ(pix.size(), 2u * 3u * 4u);
  for (std::size_t row = 0; row < 3; ++row) {
    for (std::size_t b = 0; b < 8; ++b) EXPECT_EQ(pix[row * 8 + b], mapped[row * 12 + b]) << row << "," << b;
  }
  // Without padding the image arrives unchanged.
  CopyPitchedRows(pix, mapped.data(), 3, 2, 12);
  EXPECT_EQ(pix, std::vector<std::uint8_t>(mapped.begin(), mapped.begin() + 24));
}

}  // namespace
}  // namespace capture
