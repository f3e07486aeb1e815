// The relay's small device side: login rules and one technician session,
// spoken by hand over loopback.
#include "relay/device_hub.h"

#include <gtest/gtest.h>

#include <string>

#include "proto/credentials.h"
#include "proto/msg.h"
#include "relay/scenarios.h"

namespace relay {
namespace {

using namespace std::chrono_literals;

// Each test starts its own relay with the scenario options on a free port, and the relay closes
// and joins its threads when the fixture is destroyed.
class DeviceHubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Relay::Start(ScenarioOptions());
    ASSERT_TRUE(started.ok()) << started.error().message();
    relay_ = std::move(*started);
  }

  std::unique_ptr<ws::Conn> Dial(const std::string& path) {
    auto conn = ws::Conn::Dial(relay_->Url(path), nullptr, 10s);
    EXPECT_TRUE(conn.ok()) << conn.error().message();
    if (!conn.ok()) return nullptr;
    (*conn)->ReadIdle = 10s;
    return std::move(*conn);
  }

  // A failed read becomes a Msg whose T is the error message in angle brackets, so the caller's
  // EXPECT_EQ on T reports why it failed.
  static proto::Msg Next(ws::Conn& conn) {
    proto::Msg msg;
    auto read = conn.Read();
    if (!read.ok()) {
      msg.T = "<" + read.error().message() + ">";
      return msg;
    }
    EXPECT_FALSE(proto::DecodeMsg(std::string(read->payload.begin(), read->payload.end()), msg));
    return msg;
  }

  static proto::Msg Hello(const std::string& id, const std::string& key, const std::string& enroll) {
    proto::Msg hello;
    hello.T = "hello";
    hello.ID = id;
    hello.Key = key;
    hello.Enroll = enroll;
    return hello;
  }

  std::unique_ptr<Relay> relay_;
};

// The steps build on each other: the hub keeps the key from the first login for its ID, so the
// same ID with another key is refused, while the first key is welcomed again under the same ID.
TEST_F(DeviceHubTest, EnrollsChecksTheKeyAndRefusesTheRefusedCode) {
  auto first = Dial("/hub/ws/device");
  ASSERT_NE(first, nullptr);
  ASSERT_FALSE(first->WriteText(proto::EncodeMsg(Hello("", "key-1", "CODE"))));
  const proto::Msg welcome = Next(*first);
  EXPECT_EQ(welcome.T, "welcome");
  EXPECT_EQ(welcome.ID.size(), 9u);

  auto wrongKey = Dial("/hub/ws/device");
  ASSERT_FALSE(wrongKey->WriteText(proto::EncodeMsg(Hello(welcome.ID, "key-2", ""))));
  const proto::Msg keyError = Next(*wrongKey);
  EXPECT_EQ(keyError.T, "error");
  EXPECT_EQ(keyError.Reason, "key");

  auto refused = Dial("/hub/ws/device");
  // A hello without an ID that carries the refused code is turned away before any ID is assigned.
  ASSERT_FALSE(refused->WriteText(proto::EncodeMsg(Hello("", "key-3", kRefusedCode))));
  const proto::Msg enrollError = Next(*refused);
  EXPECT_EQ(enrollError.T, "error");
  EXPECT_EQ(enrollError.Reason, "enroll");

  auto again = Dial("/hub/ws/device");
  ASSERT_FALSE(again->WriteText(proto::EncodeMsg(Hello(welcome.ID, "key-1", ""))));
  EXPECT_EQ(Next(*again).ID, welcome.ID);
}

TEST_F(DeviceHubTest, TechnicianSessionWithProofAcksAndEnd) {
  auto device = Dial("/hub/ws/device");
  ASSERT_NE(device, nullptr);
  ASSERT_FALSE(device->WriteText(proto::EncodeMsg(Hello("", "key", "CODE"))));
  const std::string id = Next(*device).ID;

  auto tech = Dial("/hub/tech");
  ASSERT_NE(tech, nullptr);
  // The hub reads only the id and the password from this message.
  ASSERT_FALSE(tech->WriteText(R"({"t":"tech","id":")" + id + R"(","password":"geheim23"})"));
  const proto::Msg request = Next(*device);
  ASSERT_EQ(request.T, "request");
  EXPECT_FALSE(request.Sid.empty());
  EXPECT_EQ(request.Operator, "Testtechniker");

  proto::Msg challenge;
  challenge.T = "challenge";
  challenge.Sid = request.Sid;
  challenge.Nonce = "nonce-1";
  ASSERT_FALSE(device->WriteText(proto::EncodeMsg(challenge)));
  const proto::Msg auth = Next(*device);
  EXPECT_EQ(auth.T, "auth");
  // The hub's proof must verify against the same password, the nonce the device sent and the
  // device's ID.
  EXPECT_TRUE(proto::CheckProof(proto::PasswordKey("geheim23"), "nonce-1", id, auth.Proof));

  proto::Msg accept;
  accept.T = "accept";
  accept.Sid = request.Sid;
  ASSERT_FALSE(device->WriteText(proto::EncodeMsg(accept)));
  // The accept carries the session's sid, and that match is what lets the hub forward it to the
  // technician.
  EXPECT_EQ(Next(*tech).T, "accept");

  const std::uint8_t update[] = {1, 2, 3};
  ASSERT_FALSE(device->WriteBinary(update));
  // Binary updates are acknowledged by the hub itself and answered to the device, not passed to
  // the technician.
  EXPECT_EQ(Next(*device).T, "ack");

  ASSERT_FALSE(tech->WriteText(R"({"t":"end"})"));
  // An end from the technician reaches the device tagged with the sid that the request gave.
  const proto::Msg end = Next(*device);
  EXPECT_EQ(end.T, "end");
  EXPECT_EQ(end.Sid, request.Sid);
}

}  // namespace
}  // namespace relay
