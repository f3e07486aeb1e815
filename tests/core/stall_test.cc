// A relay that stops reading until the client's screen-update write blocks
// and then drops the connection, in every way a connection can end: the
// client must notice at once, go offline, let Disconnect return and dial
// again after exactly the wait of the reconnect table.

#include <gtest/gtest.h>

#include "core/stall_harness.h"

namespace coretest {
namespace {

using namespace std::chrono_literals;
using Drop = DevicePeer::Drop;

struct StallCase {
  Drop how;
  bool tls;
};

std::string CaseName(const ::testing::TestParamInfo<StallCase>& info) {
  std::string name = std::string(info.param.tls ? "Tls" : "Plain") + "_";
  for (char c : std::string(DropName(info.param.how))) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

class StallTest : public ::testing::TestWithParam<StallCase> {};

// Generous bounds: a stalled write used to hold everything up for one or more
// 30-s write deadlines; now the drop itself ends it.
constexpr double kPrompt = 5.0;

TEST_P(StallTest, ADropAfterAStallEndsEverythingAtOnceAndTheReconnectFollowsTheTable) {
  StallHarness h(GetParam().tls);
  ASSERT_TRUE(h.Start());
  ASSERT_TRUE(h.Admit("s1"));

  StallTimes t = h.StallAndDrop(GetParam().how, /*ping=*/true, /*disconnect=*/true, 20s);
  EXPECT_EQ(t.failure, "");
  EXPECT_GE(t.offline, 0);
  EXPECT_LT(t.offline, kPrompt);
  EXPECT_GE(t.backoff, 0);
  EXPECT_LT(t.backoff, kPrompt);
  EXPECT_GE(t.disconnect, 0);
  EXPECT_LT(t.disconnect, kPrompt);
  EXPECT_GE(t.dial, 0);
  EXPECT_LT(t.dial, kPrompt);
  EXPECT_EQ(t.wait, h.timing.firstRetry);
  EXPECT_FALSE(h.client().Status().InSession);

  // The new connection carries a new session as usual.
  ASSERT_TRUE(h.Admit("s2"));
  EXPECT_TRUE(h.Stream(2));
}

INSTANTIATE_TEST_SUITE_P(Drops, StallTest,
                         ::testing::Values(StallCase{Drop::kFin, true}, StallCase{Drop::kReset, true},
                                           StallCase{Drop::kTlsClose, true}, StallCase{Drop::kWsClose, true},
                                           StallCase{Drop::kHalfFrameFin, true}, StallCase{Drop::kFin, false},
                                           StallCase{Drop::kReset, false}, StallCase{Drop::kWsClose, false},
                                           StallCase{Drop::kHalfFrameFin, false}),
                         CaseName);

// A drop after a stall with something to answer: offline and `Disconnect`
// promptly, and the next dial right after the first reconnect wait.
void ExpectPromptDropAndRedial(const StallTimes& t, const StallHarness& h) {
  EXPECT_EQ(t.failure, "");
  EXPECT_GE(t.offline, 0);
  EXPECT_LT(t.offline, kPrompt);
  EXPECT_EQ(t.err, "Verbindung zum Server getrennt");
  EXPECT_GE(t.disconnect, 0);
  EXPECT_LT(t.disconnect, kPrompt);
  EXPECT_GE(t.dial, 0);
  EXPECT_LT(t.redial(), kPrompt);
  EXPECT_EQ(t.wait, h.timing.firstRetry);
}

// The relay sends, during the stall, a message that the connection task
// answers itself, then drops the connection. The answer waits behind the
// blocked write; the reader goes on reading and sees the drop at once.
struct AnswerCase {
  Ask ask;
  Drop how;
  bool tls;
};

std::string AnswerCaseName(const ::testing::TestParamInfo<AnswerCase>& info) {
  std::string name = std::string(info.param.tls ? "Tls" : "Plain") + "_";
  for (const char* part : {AskName(info.param.ask), "_", DropName(info.param.how)}) {
    for (char c : std::string(part)) {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') name += c;
    }
  }
  return name;
}

class StallAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(StallAnswerTest, AnAnswerOwedDuringTheStallDoesNotHideTheDrop) {
  StallHarness h(GetParam().tls);
  ASSERT_TRUE(h.Start());
  ASSERT_TRUE(h.Admit("s1"));

  StallPlan plan;
  plan.how = GetParam().how;
  plan.ask = GetParam().ask;
  plan.disconnect = true;
  ExpectPromptDropAndRedial(h.StallAndDrop(plan, 20s), h);

  ASSERT_TRUE(h.Admit("s2"));
  EXPECT_TRUE(h.Stream(2));
}

std::vector<AnswerCase> AnswerCases() {
  std::vector<AnswerCase> cases;
  for (Ask ask : {Ask::kRequest, Ask::kAuth, Ask::kSetFixed, Ask::kPing}) {
    for (Drop how : {Drop::kFin, Drop::kHalfFrameFin, Drop::kReset}) {
      // Each answer over TLS with every drop; plain TCP with the FIN, which
      // was the one that went unnoticed.
      cases.push_back({ask, how, true});
      if (how == Drop::kFin) cases.push_back({ask, how, false});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Answers, StallAnswerTest, ::testing::ValuesIn(AnswerCases()), AnswerCaseName);

// A relay that floods requests while it reads nothing: the answers waiting
// behind the blocked write are bounded, and past the bound the client gives
// the connection up as stalled instead of waiting for the write deadline.
TEST(StallFloodTest, RequestsFloodedDuringAStallEndTheConnectionAtOnce) {
  for (bool tls : {true, false}) {
    SCOPED_TRACE(tls ? "wss" : "ws");
    StallHarness h(tls);
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.Admit("s1"));

    StallPlan plan;
    plan.ask = Ask::kRequest;
    plan.flood = 500;
    plan.disconnect = true;
    ExpectPromptDropAndRedial(h.StallAndDrop(plan, 20s), h);
    ASSERT_TRUE(h.Admit("s2"));
  }
}

}  // namespace
}  // namespace coretest
