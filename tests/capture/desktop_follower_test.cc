#include "capture/desktop_follower.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <deque>

#include "fake_paths.h"

namespace capture {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::LogLines;

// Input desktops whose names and attach results are scripted.
class FakeDesktops : public InputDesktops {
 public:
  // One scripted open, giving the name that desktop reports and whether attaching the thread to it
  // succeeds.
  struct Next {
    std::string name;
    bool attaches = true;
  };
  std::deque<Next> script;  // with nothing left, opening fails
  int opened = 0;
  int open_now = 0;  // handles not yet closed
  // Names in the order of successful attaches only.
  std::vector<std::string> attached;

  // Each open consumes the front script entry.
  std::unique_ptr<Desktop> OpenInputDesktop() override {
    if (script.empty()) return nullptr;
    Next next = script.front();
    script.pop_front();
    ++opened;
    return std::make_unique<FakeDesktop>(*this, next);
  }

 private:
  class FakeDesktop : public Desktop {
   public:
    // The constructor and destructor keep open_now equal to the number of live FakeDesktop
    // objects.
    FakeDesktop(FakeDesktops& owner, Next next) : owner_(owner), next_(std::move(next)) { ++owner_.open_now; }
    ~FakeDesktop() override { --owner_.open_now; }
    std::string Name() override { return next_.name; }
    bool AttachCurrentThread() override {
      if (next_.attaches) owner_.attached.push_back(next_.name);
      return next_.attaches;
    }

   private:
    FakeDesktops& owner_;
    Next next_;
  };
};

class DesktopFollowerTest : public ::testing::Test {
 protected:
  // switches_ counts the callback calls, which happen once per successful move.
  DesktopFollower Make(bool enabled) {
    return DesktopFollower(enabled, desktops_, log_, [this] { ++switches_; });
  }
  FakeDesktops desktops_;
  LogLines log_lines_;
  // The log starts out naming "Default", so success lines written before any switch name it.
  CaptureLog log_{log_lines_.Sink(), "Default"};
  int switches_ = 0;
};

TEST_F(DesktopFollowerTest, WindowModeNeverMoves) {
  desktops_.script = {{"Winlogon"}};
  auto follower = Make(false);
  follower.Follow();
  EXPECT_EQ(desktops_.opened, 0);
  EXPECT_EQ(switches_, 0);
}

TEST_F(DesktopFollowerTest, FollowsTheLockScreenAndBack) {
  // Expected switches: 1 for the first Default (there is no current desktop yet), none for the
  // repeated Default, 2 for Winlogon, 3 for the return to Default.
  desktops_.script = {{"Default"}, {"Default"}, {"Winlogon"}, {"Default"}};
  auto follower = Make(true);
  follower.Follow();
  EXPECT_EQ(follower.current_name(), "Default");
  EXPECT_EQ(switches_, 1);
  follower.Follow();  // unchanged: the new handle is closed, nothing else happens
  EXPECT_EQ(switches_, 1);
  EXPECT_EQ(desktops_.open_now, 1);
  follower.Follow();
  EXPECT_EQ(follower.current_name(), "Winlogon");
  EXPECT_EQ(desktops_.open_now, 1);  // the previous desktop was closed
  follower.Follow();
  EXPECT_EQ(switches_, 3);
  EXPECT_THAT(desktops_.attached, ElementsAre("Default", "Winlogon", "Default"));
  EXPECT_THAT(log_lines_.lines, ElementsAre("Desktop gewechselt zu \"Default\"", "Desktop gewechselt zu \"Winlogon\"",
                                            "Desktop gewechselt zu \"Default\""));
}

TEST_F(DesktopFollowerTest, OpenFailureStaysQuietly) {
  auto follower = Make(true);
  follower.Follow();
  EXPECT_EQ(switches_, 0);
  EXPECT_THAT(log_lines_.lines, IsEmpty());
}

TEST_F(DesktopFollowerTest, UnreadableNameCountsAsAChangeEveryTime) {
  // An empty name never matches, not even a previous empty one, so both opens count as switches,
  // and the first handle is closed when replaced.
  desktops_.script = {{""}, {""}};
  auto follower = Make(true);
  follower.Follow();
  follower.Follow();
  EXPECT_EQ(switches_, 2);
  EXPECT_EQ(desktops_.open_now, 1);
}

TEST_F(DesktopFollowerTest, FailedMoveIsLoggedAndRetriedNextTime) {
  // When Winlogon refuses the attach, the follower stays on Default and logs the failure without
  // counting a switch. The next Follow opens a fresh handle and succeeds.
  desktops_.script = {{"Default"}, {"Winlogon", false}, {"Winlogon"}};
  auto follower = Make(true);
  follower.Follow();
  follower.Follow();
  EXPECT_EQ(follower.current_name(), "Default");
  EXPECT_EQ(switches_, 1);
  EXPECT_EQ(desktops_.open_now, 1);  // the refused handle was closed
  follower.Follow();
  EXPECT_EQ(follower.current_name(), "Winlogon");
  EXPECT_THAT(log_lines_.lines,
              ElementsAre("Desktop gewechselt zu \"Default\"", "SetThreadDesktop(\"Winlogon\") fehlgeschlagen",
                          "Desktop gewechselt zu \"Winlogon\""));
}

TEST_F(DesktopFollowerTest, SwitchNamesTheDesktopInLaterLinesAndRearmsTheSuccessLine) {
  desktops_.script = {{"Winlogon"}};
  auto follower = Make(true);
  // SuccessOnce writes its line once per desktop. Of the three calls, the first and the first
  // after the switch produce lines.
  log_.SuccessOnce("GDI", 10, 10);
  follower.Follow();
  log_.SuccessOnce("GDI", 10, 10);
  log_.SuccessOnce("GDI", 10, 10);
  EXPECT_THAT(log_lines_.lines,
              ElementsAre("Bild ok (GDI) 10x10 auf Desktop \"Default\"", "Desktop gewechselt zu \"Winlogon\"",
                          "Bild ok (GDI) 10x10 auf Desktop \"Winlogon\""));
}

}  // namespace
}  // namespace capture
