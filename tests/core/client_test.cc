// The client's login, dispatch and reconnect behaviour against the test relay.

#include <gtest/gtest.h>

#include "core/client_fixture.h"
#include "support/tcp_listener.h"

namespace coretest {
namespace {

using namespace std::chrono_literals;

// Every test runs one client at a time in the fixture, backed by the in-process relay in `server`
// and the fake clock.
class ClientTest : public ClientFixture {};

// Saves() is read straight after Start with no wait, so the key's save must already have happened
// while the client was being built, before Run's thread began. The second welcome carries the same
// ID and must add no save. Sync makes sure that welcome has been handled before Saves() is read
// again.
TEST_F(ClientTest, FirstRunMakesAKeySaysHelloWithoutIdAndSavesTheWelcomeIdOnce) {
  Start(core::Config{server.Url(), "", "E-42"});
  auto saved = Saves();
  ASSERT_EQ(saved.size(), 1u);  // the new device key, before the client connects
  const std::string key = saved[0].DeviceKey;
  // 64 lower-case hex digits, the only characters find_first_not_of allows here.
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);

  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->NextText(),
            R"({"t":"hello","key":")" + key +
                R"(","enroll":"E-42","name":"KASSE-01","platform":"windows","version":"1.0"})");
  ASSERT_EQ(server.Requests().at(0).target, "/ws/device");

  peer->Send(R"({"t":"welcome","id":"D-7"})");
  ASSERT_TRUE(WaitStatus([](const core::Status& st) { return st.Connected; }));
  EXPECT_EQ(client->Status().ID, "D-7");
  peer->Send(R"({"t":"welcome","id":"D-7"})");  // same ID: nothing to save
  Sync(*peer);
  saved = Saves();
  ASSERT_EQ(saved.size(), 2u);
  // The second save pairs the welcome's ID with the key from the first save.
  EXPECT_EQ(saved[1], (core::State{"D-7", key, ""}));
}

TEST_F(ClientTest, LaterRunSaysHelloWithItsIdAndSavesNothing) {
  const std::string key(64, 'a');
  // A stored ID and key with an empty enrolment code, so the hello below carries "id" and has no
  // "enroll" field.
  Start(core::Config{server.Url(), "", ""}, core::State{"D-7", key, ""});
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->NextText(),
            R"({"t":"hello","id":"D-7","key":")" + key + R"(","name":"KASSE-01","platform":"windows","version":"1.0"})");
  // Nothing is saved because the stored state is reused unchanged. The client reports the stored
  // ID before any welcome, but not Connected.
  EXPECT_TRUE(Saves().empty());
  EXPECT_EQ(client->Status().ID, "D-7");
  EXPECT_FALSE(client->Status().Connected);
  EXPECT_EQ(client->Password().size(), 8u);
}

TEST_F(ClientTest, LoginErrorsEndTheConnectionWithTheirText) {
  struct Case {
    const char* message;
    const char* err;
  };
  // The last case has no reason and expects the same text as "banned".
  const Case cases[] = {
      {R"({"t":"error","reason":"key"})", "Der Server kennt diese ID mit einem anderen Geräteschlüssel."},
      {R"({"t":"error","reason":"enroll"})", "Der Server hat den Einrichtungscode abgelehnt."},
      {R"({"t":"error","reason":"banned"})", "Der Server hat die Anmeldung abgelehnt."},
      {R"({"t":"error"})", "Der Server hat die Anmeldung abgelehnt."},
  };
  // All four answers go to successive connections of the same client. After each close the client
  // waits out a back-off before dialling again.
  Start(core::Config{server.Url(), "", ""});
  std::size_t attempt = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->NextMsg());
    peer->Send(c.message);
    EXPECT_TRUE(peer->WaitClosed());
    ASSERT_TRUE(WaitStatus([&](const core::Status& st) { return st.Err == c.err; }));
    EXPECT_FALSE(client->Status().Connected);
    // The running count picks the back-off wait that follows this case's close. Letting it run out
    // is what makes the next Accept see a reconnect.
    LetBackoffRunOut(attempt++);
  }
}

TEST_F(ClientTest, SetFixedTakesEmptyOr64HexDigitKeysAndAlwaysReplies) {
  auto peer = StartAndLogin("D-1");
  const std::string key64(64, 'f');
  struct Case {
    std::string key;
    bool ok;
    std::string stored;
  };
  const std::string upper64 = "ABCDEF" + std::string(58, '0');
  // The stored column is the fixed key the client holds after each case. Rejected keys leave the
  // last accepted 64-'f' key in place, upper-case hex is kept as sent, and an empty key clears it.
  const Case cases[] = {
      {key64, true, key64},
      {std::string(63, 'e'), false, key64},
      {std::string(64, 'z'), false, key64},         // would be an empty HMAC key
      {"ab" + std::string(62, 'z'), false, key64},  // would be a one-byte HMAC key
      {key64.substr(0, 63) + "g", false, key64},
      {upper64, true, upper64},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.size());
    std::size_t statusCount = Statuses().size();
    peer->Send(R"({"t":"set_fixed","key":")" + c.key + R"(","nonce":"n<1>"})");
    EXPECT_EQ(peer->NextText(), std::string(R"({"nonce":"n\u003c1\u003e","ok":)") + (c.ok ? "true" : "false") +
                                    R"(,"t":"fixed_result"})");
    ASSERT_TRUE(WaitStatusCount(statusCount + 1));  // the interface is told to read HasFixed again
    EXPECT_EQ(client->HasFixed(), !c.stored.empty());
    // After every case, accepted or not, the latest save must hold the stored column.
    EXPECT_EQ(Saves().back().FixedKey, c.stored);
  }
}

// Before a session is admitted, the client ignores input, ack, quality and refresh messages,
// unknown types and non-JSON text, and keeps the connection open. Sync makes sure every message
// was handled before plat.Inputs() is checked.
TEST_F(ClientTest, InputAndAcksWithoutASessionAreDropped) {
  auto peer = StartAndLogin();
  peer->Send(R"({"t":"m","a":"move","x":5,"y":5})");
  peer->Send(R"({"t":"k","key":"a","down":true})");
  peer->Send(R"({"t":"ack"})");
  peer->Send(R"({"t":"quality","q":50})");
  peer->Send(R"({"t":"refresh"})");
  peer->Send(R"({"t":"whatever"})");
  peer->Send("not json");
  Sync(*peer);
  EXPECT_TRUE(plat.Inputs().empty());
  EXPECT_TRUE(client->Status().Connected);
}

TEST_F(ClientTest, ConnectsToTheDevicePathOfAWsUrlWithTrailingSlash) {
  Start(core::Config{"ws://127.0.0.1:" + std::to_string(server.Port()) + "/", "", ""});
  ASSERT_TRUE(server.Accept());
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request_line, "GET /ws/device HTTP/1.1");
}

TEST_F(ClientTest, SettingsErrorsAreReportedAsUnreachableServer) {
  struct Case {
    core::Config cfg;
    const char* err;
  };
  const Case cases[] = {
      {{"   ", "", ""}, "Server nicht erreichbar: Keine Serveradresse konfiguriert (korvel-client.json fehlt)."},
      {{"ws://127.0.0.1:9", "ab:cd", ""},
       "Server nicht erreichbar: Der Server-Fingerabdruck ist zu kurz (mindestens 16 Zeichen)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    // The fixture holds one client, so each case starts and stops its own. The expected error is
    // the settings error text after the unreachable-server prefix.
    Start(c.cfg);
    EXPECT_TRUE(WaitStatus([&](const core::Status& st) { return st.Err == c.err; }));
    Stop();
  }
}

TEST_F(ClientTest, QuickFailuresBackOffUpTo32Seconds) {
  // A port nobody listens on: every attempt fails at once.
  std::uint16_t closedPort;
  {
    // The listener is destroyed when this block ends, so its port is free and nobody listens on
    // it.
    auto listener = testsupport::TcpListener::Listen();
    ASSERT_TRUE(listener.ok());
    closedPort = (*listener)->Port();
  }
  Start(core::Config{"ws://127.0.0.1:" + std::to_string(closedPort), "", ""});
  std::vector<core::Duration> waits;
  for (std::size_t i = 0; i < 6; ++i) waits.push_back(LetBackoffRunOut(i));
  // The wait doubles from 2 s and is capped at 32 s: 2, 4, 8, 16, 32, then 32 again.
  EXPECT_EQ(waits, (std::vector<core::Duration>{2s, 4s, 8s, 16s, 32s, 32s}));
  EXPECT_TRUE(client->Status().Err.starts_with("Server nicht erreichbar: ")) << client->Status().Err;
}

TEST_F(ClientTest, AConnectionThatLastedOver30SecondsIsFollowedByTheShortestWait) {
  Start(core::Config{server.Url(), "", ""});
  // Closing right after the hello counts as a quick failure, so these two waits grow to 2 s and
  // then 4 s.
  for (std::size_t i = 0; i < 2; ++i) {  // two quick failures: 2 s, 4 s
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->NextMsg());
    peer->Close();
    ASSERT_NE(LetBackoffRunOut(i), core::Duration::zero());
  }
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(peer->NextMsg());
  peer->Send(R"({"t":"welcome","id":"D-1"})");
  ASSERT_TRUE(WaitStatus([](const core::Status& st) { return st.Connected; }));
  // Moving the fake clock 31 s while logged in makes the connection count as lasting over 30 s, so
  // the next back-off starts again from the shortest wait.
  clock.Advance(31s);
  peer->Close();
  ASSERT_TRUE(WaitStatus([](const core::Status& st) { return !st.Connected; }));
  EXPECT_EQ(client->Status().Err, "Verbindung zum Server getrennt");
  // The keep-alive's 20 s waits are mixed in; the back-off waits are 2 s, 4 s, then 2 s again.
  std::vector<core::Duration> backoff;
  // clock.Waits() keeps every wait since Start, so the earlier 2 s and 4 s are included. This
  // polls real time for up to about a second until a third back-off wait shows up.
  for (int i = 0; i < 1000 && backoff.size() < 3; ++i) {
    std::this_thread::sleep_for(1ms);
    backoff.clear();
    for (auto w : clock.Waits()) {
      if (w != 20s) backoff.push_back(w);
    }
  }
  EXPECT_EQ(backoff, (std::vector<core::Duration>{2s, 4s, 2s}));
}

TEST_F(ClientTest, PingsEvery20SecondsWhileConnected) {
  auto peer = StartAndLogin();
  ASSERT_TRUE(peer);
  // The keep-alive is the only task waiting on the clock here; move time only
  // once it waits, or its next deadline would start after the move.
  auto keepAliveWaits = [&](std::size_t n) {
    for (int i = 0; i < 5000 && clock.Waits().size() < n; ++i) std::this_thread::sleep_for(1ms);
    return clock.Waits().size() >= n;
  };
  ASSERT_TRUE(keepAliveWaits(1));
  // One millisecond short of the deadline must give no ping. The 20 ms real sleep gives the
  // keep-alive thread time to send one, if it wrongly did.
  clock.Advance(timing.pingEvery - 1ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(peer->Pings(), 0);
  clock.Advance(1ms);
  EXPECT_TRUE(peer->WaitPings(1));
  // Time is moved again only after the second wait has begun. Otherwise that wait's deadline would
  // be measured from the time after the move.
  ASSERT_TRUE(keepAliveWaits(2));
  clock.Advance(timing.pingEvery);
  EXPECT_TRUE(peer->WaitPings(2));
  EXPECT_TRUE(client->Status().Connected);
}

TEST_F(ClientTest, ASilentServerLosesTheDeviceAfterTheIdleLimit) {
  // readIdle runs on real time, so 200 ms ends the connection with no clock moves. The fake clock
  // never moves here, so no keep-alive ping goes out either.
  timing.readIdle = 200ms;
  auto peer = StartAndLogin();
  ASSERT_TRUE(WaitStatus([](const core::Status& st) { return !st.Connected; }, 5s));
  EXPECT_EQ(client->Status().Err, "Verbindung zum Server getrennt");
  EXPECT_TRUE(peer->WaitClosed());
}

TEST_F(ClientTest, DestroyingTheClientStopsRunFirst) {
  // Run reports the end of its connection just before it returns.
  std::atomic<bool> reported{false};
  auto owned = std::make_unique<core::Client>(
      core::Config{server.Url(), "", ""}, plat, [](const core::State&) {}, core::State{},
      [&](const core::Status& st) {
        if (!st.Connected) reported.store(true);
      },
      clock, timing);
  core::Client* c = owned.get();
  std::thread run([c] { c->Run(); });
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(peer->NextMsg());  // Run is serving a connection
  // The client is destroyed on this thread while Run is still serving. `reported` being true right
  // after the reset shows that the destructor waited for Run to report the disconnect.
  owned.reset();
  EXPECT_TRUE(reported.load());
  // Joining after the reset works only because destroying the client made Run return.
  run.join();
}

}  // namespace
}  // namespace coretest
