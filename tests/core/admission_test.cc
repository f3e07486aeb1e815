// Session admission: challenges, proofs, lockout, capture at admission, end.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "core/client_fixture.h"
#include "proto/credentials.h"

namespace coretest {
namespace {

using namespace std::chrono_literals;

// Each test starts a client and logs in a device peer as kDevice, the device ID that every proof
// is bound to.
class AdmissionTest : public ClientFixture {
 protected:
  void SetUp() override {
    peer = StartAndLogin(kDevice);
    ASSERT_TRUE(peer);
  }

  // Sends "request" and returns the nonce of the challenge (empty if none).
  std::string Request(const std::string& sid, const std::string& op = "Techniker A") {
    // The sid and operator are put into the JSON unescaped, so they must hold no quotes or
    // backslashes.
    peer->Send(R"({"t":"request","sid":")" + sid + R"(","operator":")" + op + R"("})");
    auto reply = peer->NextMsg();
    if (!reply || reply->T != "challenge") return "";
    EXPECT_EQ(reply->Sid, sid);
    return reply->Nonce;
  }

  // A missing reply becomes a default Msg, so the comparison fails instead of dereferencing
  // nothing.
  proto::Msg Auth(const std::string& sid, const std::string& proof) {
    peer->Send(R"({"t":"auth","sid":")" + sid + R"(","proof":")" + proof + R"("})");
    auto reply = peer->NextMsg();
    return reply ? *reply : proto::Msg{};
  }

  // Binds the proof to the key derived from the client's password, the challenge nonce and the
  // device ID.
  std::string PasswordProof(const std::string& nonce) {
    return proto::Proof(proto::PasswordKey(client->Password()), nonce, kDevice);
  }

  proto::Msg Reply() {
    auto reply = peer->NextMsg();
    return reply ? *reply : proto::Msg{};
  }

  static constexpr const char* kDevice = "D-100";
  std::shared_ptr<DevicePeer> peer;
};

// Wait stays zero unless a lockout sets it.
proto::Msg reject(const std::string& sid, const std::string& reason, std::int64_t wait = 0) {
  proto::Msg m;
  m.T = "reject";
  m.Sid = sid;
  m.Reason = reason;
  m.Wait = wait;
  return m;
}

TEST_F(AdmissionTest, FollowsTheStateTableFromChallengeToEnd) {
  std::string n1 = Request("s1");
  // A nonce is 32 lowercase hex characters.
  EXPECT_EQ(n1.size(), 32u);
  EXPECT_EQ(n1.find_first_not_of("0123456789abcdef"), std::string::npos);

  // A second request replaces the challenge; the first one's auth is a protocol error.
  std::string n2 = Request("s2");
  ASSERT_FALSE(n2.empty());
  EXPECT_NE(n1, n2);
  EXPECT_EQ(Auth("s1", PasswordProof(n1)), reject("s1", "protocol"));

  // One attempt per challenge.
  EXPECT_EQ(Auth("s2", "00"), reject("s2", "password"));
  // A wrong proof used up the challenge, so even a correct proof for s2 is now a protocol error.
  EXPECT_EQ(Auth("s2", PasswordProof(n2)), reject("s2", "protocol"));

  // "end" withdraws an unanswered challenge, without a reply.
  std::string n3 = Request("s3");
  peer->Send(R"({"t":"end","sid":"s3"})");
  EXPECT_EQ(Auth("s3", PasswordProof(n3)), reject("s3", "protocol"));

  std::string n4 = Request("s4", "Techniker <B>");
  peer->Send(R"({"t":"auth","sid":"s4","proof":")" + PasswordProof(n4) + R"("})");
  // The accept is compared as exact text, member order included; the operator name keeps its angle
  // brackets in Status.
  EXPECT_EQ(peer->NextText(), R"({"t":"accept","platform":"windows","sid":"s4","w":320,"h":200})");
  ASSERT_TRUE(WaitStatus([](const core::Status& st) { return st.InSession; }));
  EXPECT_EQ(client->Status().Operator, "Techniker <B>");
}

TEST_F(AdmissionTest, ARunningSessionAnswersBusyAndProtocolAndEndsOnlyOnItsOwnSid) {
  std::string nonce = Request("s1");
  ASSERT_EQ(Auth("s1", PasswordProof(nonce)).T, "accept");
  ASSERT_TRUE(WaitStatus([](const core::Status& st) { return st.InSession; }));

  peer->Send(R"({"t":"request","sid":"s2","operator":"X"})");
  EXPECT_EQ(Reply(), reject("s2", "busy"));
  peer->Send(R"({"t":"request","sid":"s1","operator":"Techniker A"})");
  EXPECT_EQ(Reply(), reject("s1", "busy"));
  EXPECT_EQ(Auth("s1", PasswordProof(nonce)), reject("s1", "protocol"));

  // An end for another sid is ignored; Sync makes sure the client has handled it before Status is
  // read.
  peer->Send(R"({"t":"end","sid":"other"})");
  Sync(*peer);
  EXPECT_TRUE(client->Status().InSession);

  peer->Send(R"({"t":"end","sid":"s1"})");
  ASSERT_TRUE(WaitStatus([](const core::Status& st) { return !st.InSession; }));
  // The held keys go before the interface hears of the end, and only once.
  auto events = Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "input:release"), 1);
  EXPECT_EQ(events.back(), "status");
  EXPECT_EQ(events.end()[-2], "input:release");
}

TEST_F(AdmissionTest, InputReachesThePlatformOnlyWhenTheWholeMessageDecodes) {
  std::string nonce = Request("s1");
  ASSERT_EQ(Auth("s1", PasswordProof(nonce)).T, "accept");
  // The message with one mistyped field is dropped whole, and the later messages still arrive in
  // order.
  peer->Send(R"({"t":"m","a":"move","x":"ten","y":5})");  // x of the wrong type
  peer->Send(R"({"t":"k","key":"a","code":"KeyA","down":true})");
  peer->Send(R"({"t":"text","s":"Grüße"})");
  Sync(*peer);
  auto inputs = plat.Inputs();
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].T, "k");
  EXPECT_EQ(inputs[0].Code, "KeyA");
  EXPECT_TRUE(inputs[0].Down);
  EXPECT_EQ(inputs[1].S, "Grüße");
}

TEST_F(AdmissionTest, AcceptsTheUnattendedKeyButNeverAnEmptyOne) {
  const std::string fixed(64, 'c');
  std::string nonce = Request("s1");
  // A proof made with an empty key is refused while no fixed key is set.
  EXPECT_EQ(Auth("s1", proto::Proof("", nonce, kDevice)), reject("s1", "password"));

  // Only the reply to set_fixed is awaited, so that the next request comes after the key is in
  // place.
  peer->Send(R"({"t":"set_fixed","key":")" + fixed + R"(","nonce":"n"})");
  ASSERT_TRUE(peer->NextText());
  nonce = Request("s2");
  EXPECT_EQ(Auth("s2", proto::Proof(fixed, nonce, kDevice)).T, "accept");
}

TEST_F(AdmissionTest, WrongProofsLockOutFromTheFifthForUpTo30Minutes) {
  auto wrong = [&](const std::string& sid) {
    std::string nonce = Request(sid);
    EXPECT_FALSE(nonce.empty());
    return Auth(sid, "deadbeef").Wait;
  };
  // From the fifth failure on, failure n locks for min(n - 4, 30) minutes: 5 gives 60 s, 6 gives
  // 120 s, and 34 and 35 both give 1800 s.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(wrong("a" + std::to_string(i)), 0) << i;
  EXPECT_EQ(wrong("a5"), 60);

  // Within the lock: whole seconds cut down, plus one.
  clock.Advance(600ms);
  peer->Send(R"({"t":"request","sid":"b1","operator":"X"})");
  // After 600 ms, 59.4 s remain; cut to 59 and plus one gives 60.
  EXPECT_EQ(Reply(), reject("b1", "locked", 60));
  clock.Advance(59s + 200ms);  // 0.2 s left
  peer->Send(R"({"t":"request","sid":"b2","operator":"X"})");
  // 0.2 s cut to 0, plus one gives 1.
  EXPECT_EQ(Reply(), reject("b2", "locked", 1));
  // These 200 ms end the lock exactly, so the next request is challenged again.
  clock.Advance(200ms);

  // An expired lock does not reset the count.
  for (int failure = 6; failure <= 35; ++failure) {
    std::int64_t expected = std::min(failure - 4, 30) * 60;
    EXPECT_EQ(wrong("c" + std::to_string(failure)), expected) << failure;
    // Each lock is waited out, so the next request gets a challenge instead of "locked".
    clock.Advance(std::chrono::seconds(expected));
  }

  // A right proof resets it: four more wrong ones lock nothing.
  std::string nonce = Request("ok");
  ASSERT_EQ(Auth("ok", PasswordProof(nonce)).T, "accept");
  peer->Send(R"({"t":"end","sid":"ok"})");
  ASSERT_TRUE(WaitStatus([](const core::Status& st) { return !st.InSession; }));
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(wrong("d" + std::to_string(i)), 0) << i;
}

TEST_F(AdmissionTest, ARightProofWithoutAScreenIsRefusedAndLeavesNoSession) {
  // When captures fail, a correct proof is refused with "no_capture" and no status is sent.
  plat.FailCaptures(true);
  std::size_t statuses = Statuses().size();
  std::string nonce = Request("s1");
  EXPECT_EQ(Auth("s1", PasswordProof(nonce)), reject("s1", "no_capture"));
  EXPECT_FALSE(client->Status().InSession);
  EXPECT_EQ(Statuses().size(), statuses);
  // No session is left: the next request gets a challenge, not "busy".
  EXPECT_FALSE(Request("s2").empty());
}

TEST_F(AdmissionTest, ADisconnectDuringTheAdmissionCaptureLeavesNoSessionAndNoAccept) {
  std::mutex gate;
  std::condition_variable moved;
  bool capturing = false;
  bool disconnected = false;
  // The capture blocks until the test has disconnected, so the disconnect lands between the proof
  // check and the accept.
  plat.OnCapture([&] {
    std::unique_lock lock(gate);
    capturing = true;
    moved.notify_all();
    moved.wait(lock, [&] { return disconnected; });
  });
  std::size_t before = Statuses().size();
  std::string nonce = Request("s1");
  peer->Send(R"({"t":"auth","sid":"s1","proof":")" + PasswordProof(nonce) + R"("})");
  {
    std::unique_lock lock(gate);
    ASSERT_TRUE(moved.wait_for(lock, 5s, [&] { return capturing; }));
  }
  // The client answers the disconnect with an end for the pending sid and never sends the accept.
  client->Disconnect();
  EXPECT_EQ(peer->NextText(), R"({"t":"end","sid":"s1"})");
  plat.OnCapture(nullptr);
  {
    std::lock_guard lock(gate);
    disconnected = true;
  }
  moved.notify_all();

  // Nothing follows the "end": the next text is the answer to the sync.
  Sync(*peer);
  auto statuses = Statuses();
  // Every status sent since the request must report no session, so even a brief InSession fails
  // here.
  for (std::size_t i = before; i < statuses.size(); ++i) EXPECT_FALSE(statuses[i].InSession) << i;
  EXPECT_FALSE(client->Status().InSession);
  EXPECT_EQ(client->Status().Operator, "");
  EXPECT_FALSE(peer->NextBinary(200ms));  // no stream
  EXPECT_FALSE(Request("s2").empty());    // and no session: a new request is challenged
}

}  // namespace
}  // namespace coretest
