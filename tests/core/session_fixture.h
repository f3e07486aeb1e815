#pragma once
// A logged-in client with a running session "s1", and the stream's log lines.

#include <string>
#include <vector>

#include "core/client_fixture.h"
#include "core/log_hook.h"
#include "core/screen_update.h"
#include "log/format.h"
#include "proto/credentials.h"

namespace coretest {

class SessionFixture : public ClientFixture {
 protected:
  SessionFixture() {
    core::SetLogf([this](std::string_view format, std::span<const logging::Arg> args) {
      record("log:" + logging::Format(format, args));
    });
  }
  ~SessionFixture() override {
    Stop();
    core::SetLogf(nullptr);
  }

  // Logs in and admits session `sid`; returns the connection's peer.
  std::shared_ptr<DevicePeer> LoginAndAdmit(const std::string& sid = "s1") {
    auto peer = StartAndLogin("D-100");
    if (!peer) return nullptr;
    Admit(*peer, sid);
    return peer;
  }

  void Admit(DevicePeer& peer, const std::string& sid) {
    peer.Send(R"({"t":"request","sid":")" + sid + R"(","operator":"Techniker A"})");
    auto challenge = peer.NextMsg();
    ASSERT_TRUE(challenge);
    ASSERT_EQ(challenge->T, "challenge");
    std::string proof = proto::Proof(proto::PasswordKey(client->Password()), challenge->Nonce, "D-100");
    peer.Send(R"({"t":"auth","sid":")" + sid + R"(","proof":")" + proof + R"("})");
    auto accept = peer.NextMsg();
    ASSERT_TRUE(accept);
    ASSERT_EQ(accept->T, "accept");
  }

  // The next update's tiles (fails the test if none comes).
  std::vector<Tile> NextUpdate(DevicePeer& peer, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto bytes = peer.NextBinary(timeout);
    EXPECT_TRUE(bytes) << "no screen update";
    if (!bytes) return {};
    auto tiles = ParseUpdate(*bytes);
    EXPECT_TRUE(tiles) << "malformed screen update";
    return tiles ? *tiles : std::vector<Tile>{};
  }

  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (auto& e : Events()) {
      if (e.starts_with("log:")) lines.push_back(e.substr(4));
    }
    return lines;
  }

  // Runs the stream's next cycle: its 60 ms pause runs out.
  void NextCycle() { clock.Advance(timing.cycle); }
};

}  // namespace coretest
