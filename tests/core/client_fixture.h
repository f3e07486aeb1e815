#pragma once
// A client wired to a fake platform, a fake clock and an in-process relay,
// with every save, status change and input event recorded in order.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/client.h"
#include "core/device_peer.h"
#include "core/fake_clock.h"
#include "core/fake_platform.h"

namespace coretest {

class ClientFixture : public ::testing::Test {
 protected:
  ClientFixture() {
    timing.readIdle = std::chrono::seconds(30);  // real time; idle tests shrink it
    plat.OnInput([this](const core::Input& in) { record("input:" + in.T); });
  }

  ~ClientFixture() override { Stop(); }

  void Start(core::Config cfg, core::State state = {}) {
    client = std::make_unique<core::Client>(
        std::move(cfg), plat,
        [this](const core::State& s) {
          std::lock_guard lock(m);
          saves.push_back(s);
        },
        std::move(state),
        [this](const core::Status& st) {
          {
            std::lock_guard lock(m);
            statuses.push_back(st);
            events.push_back("status");
          }
          changed.notify_all();
        },
        clockOverride ? *clockOverride : clock, timing);
    if (dialer) client->SetDialer(dialer);
    runner = std::thread([this] { client->Run(); });
  }

  // Connects a client with the given identity and logs it in as `id`.
  std::shared_ptr<DevicePeer> StartAndLogin(const std::string& id = "D-100", core::State state = {}) {
    Start(core::Config{server.Url(), "", "E-1"}, std::move(state));
    auto peer = server.Accept();
    EXPECT_TRUE(peer);
    if (!peer) return nullptr;
    EXPECT_TRUE(peer->NextMsg());  // hello
    peer->Send(R"({"t":"welcome","id":")" + id + R"("})");
    EXPECT_TRUE(WaitStatus([](const core::Status& st) { return st.Connected; }));
    return peer;
  }

  void Stop() {
    if (!client) return;
    client->Shutdown();
    runner.join();
    client.reset();
  }

  bool WaitStatus(const std::function<bool(const core::Status&)>& pred,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(m);
    return changed.wait_for(lock, timeout, [&] { return !statuses.empty() && pred(statuses.back()); });
  }

  bool WaitStatusCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(m);
    return changed.wait_for(lock, timeout, [&] { return statuses.size() >= count; });
  }

  // Waits until the client's `nth` back-off wait (from 0) has started and lets
  // it run out; returns its length (zero if it never came). The keep-alive's
  // waits are told apart by their length.
  core::Duration LetBackoffRunOut(std::size_t nth) {
    for (int i = 0; i < 5000; ++i) {
      std::vector<core::Duration> backoff;
      for (auto w : clock.Waits()) {
        if (w != timing.pingEvery) backoff.push_back(w);
      }
      if (backoff.size() > nth) {
        clock.Advance(backoff[nth]);
        return backoff[nth];
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return core::Duration::zero();
  }

  std::vector<core::State> Saves() {
    std::lock_guard lock(m);
    return saves;
  }
  std::vector<core::Status> Statuses() {
    std::lock_guard lock(m);
    return statuses;
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(m);
    return events;
  }

  // A round trip through the connection task: everything sent before it
  // has been handled once the answer arrives.
  void Sync(DevicePeer& peer) {
    peer.Send(R"({"t":"set_fixed","key":"x","nonce":"sync"})");
    auto reply = peer.NextText();
    ASSERT_TRUE(reply);
    ASSERT_EQ(*reply, R"({"nonce":"sync","ok":false,"t":"fixed_result"})");
  }

  void record(std::string event) {
    std::lock_guard lock(m);
    events.push_back(std::move(event));
  }

  FakeClock clock;
  FakePlatform plat;
  DeviceServer server;
  core::Timing timing;
  core::Client::Dialer dialer;  // set before Start to bypass the network
  core::Clock* clockOverride = nullptr;  // set before Start to run on another clock
  std::unique_ptr<core::Client> client;
  std::thread runner;

  std::mutex m;
  std::condition_variable changed;
  std::vector<core::State> saves;
  std::vector<core::Status> statuses;
  std::vector<std::string> events;
};

}  // namespace coretest
