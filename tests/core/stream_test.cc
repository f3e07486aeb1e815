// The stream task: whole first frame, changed cells only, screen size,
// refresh and quality, flow control, capture failures and its endings.

#include <gtest/gtest.h>

#include "core/session_fixture.h"
#include "support/memory_stream.h"

namespace coretest {
namespace {

using namespace std::chrono_literals;

class StreamTest : public SessionFixture {};

std::vector<int> Heights(const std::vector<Tile>& tiles) {
  std::vector<int> h;
  for (const Tile& t : tiles) h.push_back(t.h);
  return h;
}

bool WholeScreen(const std::vector<Tile>& tiles, int w, int h) {
  int y = 0;
  for (const Tile& t : tiles) {
    if (t.x != 0 || t.w != w || t.y != y) return false;
    y += t.h;
  }
  return y == h && !tiles.empty();
}

// The fixture's screen is resized first, so this frame shows how a 1920×1080 screen is split and
// not how the default 320×200 one is split.
TEST_F(StreamTest, SendsTheWholeFirstFrameThenOnlyChangedCells) {
  plat.Resize(1920, 1080);
  auto peer = LoginAndAdmit();
  ASSERT_TRUE(peer);
  auto first = NextUpdate(*peer);
  EXPECT_TRUE(WholeScreen(first, 1920, 1080));
  // Full-width strips are at most 256 rows high, and the last strip takes what is left: 1080 − 4 ×
  // 256 = 56.
  EXPECT_EQ(Heights(first), (std::vector<int>{256, 256, 256, 256, 56}));
  // Every tile must decode to four bytes per pixel, so a 1920×256 strip decodes to 1,966,080
  // bytes.
  for (const Tile& t : first) EXPECT_EQ(DecodeTile(t).size(), static_cast<std::size_t>(t.w * t.h * 4));

  // The ack clears the first update from flow control, so the update for the touch is not held
  // back.
  peer->Send(R"({"t":"ack"})");
  plat.Touch(70, 130);
  NextCycle();
  auto second = NextUpdate(*peer);
  ASSERT_EQ(second.size(), 1u);
  // Cells are 64 pixels square, so the touch at (70, 130) dirties the cell that starts at 70/64 =
  // 1 → x 64 and 130/64 = 2 → y 128.
  EXPECT_TRUE(second[0].SameRect(64, 128, 64, 64));
  // No "screen" message: the size did not change, and the first frame never announces one.
  EXPECT_FALSE(peer->NextText(50ms));
}

TEST_F(StreamTest, AnUnchangedScreenSendsNothingButStillPacesTheCycle) {
  auto peer = LoginAndAdmit();
  ASSERT_TRUE(peer);
  NextUpdate(*peer);
  peer->Send(R"({"t":"ack"})");
  // Polls for up to about two seconds of real time until the fake platform has counted n captures.
  auto capturesReach = [&](int n) {
    for (int i = 0; i < 2000 && plat.Captures() < n; ++i) std::this_thread::sleep_for(1ms);
    return plat.Captures() >= n;
  };
  int captures = plat.Captures();
  for (int i = 1; i <= 3; ++i) {
    // Time stands still, so does the stream: one capture per 60 ms, sent or not.
    clock.Advance(timing.cycle - 1ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(plat.Captures(), captures + i - 1);
    clock.Advance(1ms);
    ASSERT_TRUE(capturesReach(captures + i));
  }
  // Three captures of an unchanged screen produce no binary frame.
  EXPECT_FALSE(peer->NextBinary(50ms));
}

TEST_F(StreamTest, ASizeChangeIsAnnouncedBeforeTheWholeNewScreen) {
  auto peer = LoginAndAdmit();
  ASSERT_TRUE(peer);
  NextUpdate(*peer);
  peer->Send(R"({"t":"ack"})");
  plat.Resize(640, 480);
  // The size change must reach the client as a text message before the first binary update at the
  // new size.
  NextCycle();
  EXPECT_EQ(peer->NextText(), R"({"t":"screen","sid":"s1","w":640,"h":480})");
  EXPECT_TRUE(WholeScreen(NextUpdate(*peer), 640, 480));
}

TEST_F(StreamTest, RefreshAndAcceptedQualitiesResendTheWholeScreen) {
  auto peer = LoginAndAdmit();
  ASSERT_TRUE(peer);
  NextUpdate(*peer);
  struct Case {
    const char* message;
    bool whole;
  };
  // Refresh always resends the screen. A quality is accepted only as an integer from 10 through 95
  // inclusive, so 9, 96 and a string are ignored and cause no resend.
  const Case cases[] = {
      {R"({"t":"refresh"})", true},         {R"({"t":"quality","q":9})", false},
      {R"({"t":"quality","q":10})", true},  {R"({"t":"quality","q":96})", false},
      {R"({"t":"quality","q":95})", true},  {R"({"t":"quality","q":"high"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Each round starts with an ack, so flow control never explains a missing frame.
    peer->Send(R"({"t":"ack"})");
    peer->Send(c.message);
    // Sync makes sure the message has been handled before the cycle is advanced; otherwise the
    // capture could run before the refresh or quality is seen.
    Sync(*peer);
    NextCycle();
    if (c.whole) {
      EXPECT_TRUE(WholeScreen(NextUpdate(*peer), 320, 200));
    } else {
      EXPECT_FALSE(peer->NextBinary(100ms));
    }
  }
}

TEST_F(StreamTest, WithTwoUpdatesUnacknowledgedItWaitsFiveSecondsThenGoesOn) {
  auto peer = LoginAndAdmit();
  ASSERT_TRUE(peer);
  NextUpdate(*peer);  // 1 in flight
  plat.Touch(1, 1);
  NextCycle();
  NextUpdate(*peer);  // 2 in flight: the stream now waits for an ack
  plat.Touch(2, 2);
  NextCycle();
  // When the stream's latest clock wait equals the ack wait, it is blocked on flow control and not
  // between cycles.
  for (int i = 0; i < 2000 && clock.Waits().back() != timing.ackWait; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(clock.Waits().back(), timing.ackWait);
  int captures = plat.Captures();
  // One millisecond before the wait expires there must be neither a frame nor a new capture.
  clock.Advance(timing.ackWait - 1ms);
  EXPECT_FALSE(peer->NextBinary(50ms));
  EXPECT_EQ(plat.Captures(), captures);
  clock.Advance(1ms);  // silence for 5 s counts as everything taken
  // The touches at (1, 1) and (2, 2) lie in the same 64-pixel cell, so the update that follows the
  // wait has one tile.
  EXPECT_EQ(NextUpdate(*peer).size(), 1u);
}

TEST_F(StreamTest, AnAckReleasesTheWaitAndSurplusAcksDoNotBankCredit) {
  auto peer = LoginAndAdmit();
  ASSERT_TRUE(peer);
  NextUpdate(*peer);  // 1 in flight
  for (int i = 0; i < 8; ++i) peer->Send(R"({"t":"ack"})");  // one owed, seven surplus
  Sync(*peer);
  for (int i = 1; i <= 2; ++i) {  // the count went to 0, not below: two more fit
    plat.Touch(i, i);
    NextCycle();
    NextUpdate(*peer);
  }
  // After the two updates above there are two in flight again, so this touch makes the stream
  // wait.
  plat.Touch(3, 3);
  NextCycle();
  for (int i = 0; i < 2000 && clock.Waits().back() != timing.ackWait; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(clock.Waits().back(), timing.ackWait);
  EXPECT_FALSE(peer->NextBinary(50ms));
  // A single ack is enough to release the wait and let the held update go out.
  peer->Send(R"({"t":"ack"})");
  EXPECT_EQ(NextUpdate(*peer).size(), 1u);
}

TEST_F(StreamTest, AServerEndDuringTheFlowControlWaitEndsTheStreamAtOnce) {
  auto peer = LoginAndAdmit();
  ASSERT_TRUE(peer);
  NextUpdate(*peer);
  plat.Touch(1, 1);
  NextCycle();
  NextUpdate(*peer);
  // This third cycle is what makes the stream enter the flow-control wait with two updates in
  // flight.
  NextCycle();
  for (int i = 0; i < 2000 && clock.Waits().back() != timing.ackWait; ++i) std::this_thread::sleep_for(1ms);
  // The end arrives while the stream is waiting for an ack, and the log line must show that the
  // stream stopped from inside that wait.
  peer->Send(R"({"t":"end","sid":"s1"})");
  ASSERT_TRUE(WaitStatus([](const core::Status& st) { return !st.InSession; }));
  for (int i = 0; i < 2000 && LogLines().size() < 2; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"stream: Sitzung s1 gestartet",
                                                  "stream: Sitzung s1 beendet (stop während Flusskontrolle)"}));
  // The server ended it, so the stream says nothing and the status changed once.
  EXPECT_FALSE(peer->NextText(100ms));
  // Counts the statuses that are connected but not in a session.
  int ends = 0;
  for (auto& st : Statuses()) ends += !st.InSession && st.Connected;
  EXPECT_EQ(ends, 2);  // the welcome's status and the end's
}

TEST_F(StreamTest, CaptureFailuresPauseQuietlyAndKeepAPendingRefresh) {
  auto peer = LoginAndAdmit();
  ASSERT_TRUE(peer);
  NextUpdate(*peer);
  peer->Send(R"({"t":"ack"})");
  // Captures fail from now on, and the refresh sent next has to survive the failures.
  plat.FailCaptures(true);
  peer->Send(R"({"t":"refresh"})");
  Sync(*peer);
  NextCycle();
  // A failing capture makes the stream wait for the capture retry time instead of a normal cycle.
  for (int i = 0; i < 2000 && clock.Waits().back() != timing.captureRetry; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(clock.Waits().back(), timing.captureRetry);
  EXPECT_FALSE(peer->NextBinary(50ms));
  plat.FailCaptures(false);
  // Once captures work again, the retry that follows still carries the pending refresh and sends
  // the whole screen. The session stays open throughout.
  clock.Advance(timing.captureRetry);
  EXPECT_TRUE(WholeScreen(NextUpdate(*peer), 320, 200));
  EXPECT_TRUE(client->Status().InSession);
}

// Lets text frames through and fails every binary frame once armed.
class BinaryWriteBreaker final : public net::Stream {
 public:
  // Wraps the client's stream; reads, deadlines and close pass straight through.
  explicit BinaryWriteBreaker(std::unique_ptr<net::Stream> inner) : inner_(std::move(inner)) {}
  base::Result<std::size_t> Read(std::span<std::uint8_t> out) override { return inner_->Read(out); }
  base::Error Write(std::span<const net::ConstBuffer> buffers) override {
    // In a WebSocket frame the low four bits of the first byte are the opcode, and opcode 2 marks
    // a binary frame. Only the first byte of the first buffer is inspected.
    if (armed.load() && !buffers.empty() && !buffers[0].empty() && (buffers[0][0] & 0x0f) == 2) {
      return base::Error("write: broken pipe");
    }
    return inner_->Write(buffers);
  }
  void SetReadDeadline(net::Deadline d) override { inner_->SetReadDeadline(d); }
  void SetWriteDeadline(net::Deadline d) override { inner_->SetWriteDeadline(d); }
  base::Error Close() override { return inner_->Close(); }

  // Atomic because the test thread sets it while the client's writing thread reads it.
  std::atomic<bool> armed{false};

 private:
  std::unique_ptr<net::Stream> inner_;
};

TEST_F(StreamTest, AFailedUpdateWriteEndsTheSessionAndTheStreamSaysEnd) {
  // The device's one connection runs over memory; binary frames can be made to fail.
  auto [clientSide, serverSide] = testsupport::MakeStreamPair();
  auto breaker = std::make_unique<BinaryWriteBreaker>(std::move(clientSide));
  BinaryWriteBreaker& updates = *breaker;
  // The stream lives in a shared slot, so the copyable dialer can hand it out exactly once. Any
  // later dial finds the slot empty and fails.
  auto handOut = std::make_shared<std::unique_ptr<net::Stream>>(std::move(breaker));
  dialer = [handOut]() -> base::Result<std::unique_ptr<ws::Conn>> {
    if (!*handOut) return base::Error("no more connections");
    return std::make_unique<ws::Conn>(std::move(*handOut), /*client=*/true);
  };
  // The server end of the in-memory pair speaks WebSocket as the server, and the peer serves it on
  // its own thread.
  ws::Conn serverConn(std::move(serverSide), /*client=*/false);
  auto peer = std::make_shared<DevicePeer>();
  std::thread serving([&] { peer->serve(serverConn); });

  // The URL is never dialled, because the dialer above replaces the network.
  Start(core::Config{"ws://unused", "", ""});
  // The client's first message must arrive before the welcome is sent.
  ASSERT_TRUE(peer->NextMsg());
  peer->Send(R"({"t":"welcome","id":"D-100"})");
  ASSERT_TRUE(WaitStatus([](const core::Status& st) { return st.Connected; }));
  Admit(*peer, "s1");
  NextUpdate(*peer);
  peer->Send(R"({"t":"ack"})");
  // Arming only after the first update has been acked makes the next binary write the one that
  // fails.
  updates.armed = true;
  plat.Touch(5, 5);
  NextCycle();

  // Text frames still pass, so the stream can tell the server the session ended.
  EXPECT_EQ(peer->NextText(), R"({"t":"end","sid":"s1"})");
  ASSERT_TRUE(WaitStatus([](const core::Status& st) { return !st.InSession; }));
  EXPECT_TRUE(client->Status().Connected);  // the connection task decides about the connection
  for (int i = 0; i < 2000 && LogLines().size() < 2; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(LogLines().back(), "stream: Sitzung s1 beendet (Schreibfehler zum Server)");
  auto events = Events();
  // Input must be released immediately before the status change that reports the session's end.
  auto release = std::find(events.begin(), events.end(), "input:release");
  ASSERT_NE(release, events.end());
  EXPECT_EQ(*(release + 1), "status");

  // The client stops first; closing the server connection then unblocks the peer's serve loop, so
  // the join returns.
  Stop();
  serverConn.Close();
  serving.join();
}

}  // namespace
}  // namespace coretest
