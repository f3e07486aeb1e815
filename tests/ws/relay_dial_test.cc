// Dial against the in-process test relay over real loopback TCP (POSIX
// sockets natively, Winsock under Wine).

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "relay/relay.h"
#include "relay/scenarios.h"
#include "ws/conn.h"

namespace {

using namespace std::chrono_literals;

// Copies the payload bytes into a std::string so text messages compare directly against literals;
// no UTF-8 check is done here.
std::string Text(const ws::Message& msg) { return std::string(msg.payload.begin(), msg.payload.end()); }

// Each test gets a fresh relay started with the scenario options, so request logs and open
// connections never carry over from one test to the next.
class RelayDialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs against a relay that
    // failed to start.
    auto started = relay::Relay::Start(relay::ScenarioOptions());
    ASSERT_TRUE(started.ok()) << started.error().message();
    relay_ = std::move(*started);
  }

  // Dials the relay's URL for the given path with no TLS config and a ten-second limit; the result
  // holds either the open connection or the dial error.
  base::Result<std::unique_ptr<ws::Conn>> Dial(const std::string& path) {
    return ws::Conn::Dial(relay_->Url(path), nullptr, 10s);
  }

  // Owned by the fixture; resetting it stops the relay, which later tests use to close the port or
  // cut a live connection.
  std::unique_ptr<relay::Relay> relay_;
};

TEST_F(RelayDialTest, SendsOnlyTheFiveHeadersAndEchoes) {
  auto conn = Dial("/echo?device=1");
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  // Waits for the relay to log the upgrade request, because Requests() may still be empty right
  // after Dial returns.
  ASSERT_TRUE(relay_->WaitForRequests(1, 10s));
  const relay::Request request = relay_->Requests().at(0);
  EXPECT_EQ(request.request_line, "GET /echo?device=1 HTTP/1.1");
  // Exactly five fields, checked in order, so any extra header the client sends fails here.
  ASSERT_EQ(request.header.fields.size(), 5u);
  // Host is the numeric loopback address plus the relay's port, built from Port() because the port
  // is chosen when the relay starts.
  EXPECT_EQ(request.header.fields[0], (std::pair<std::string, std::string>("Host", "127.0.0.1:" +
                                                                                  std::to_string(relay_->Port()))));
  EXPECT_EQ(request.header.fields[1].first, "Upgrade");
  EXPECT_EQ(request.header.fields[2].first, "Connection");
  // Only the name is checked because the key value differs on every dial.
  EXPECT_EQ(request.header.fields[3].first, "Sec-WebSocket-Key");
  EXPECT_EQ(request.header.fields[4], (std::pair<std::string, std::string>("Sec-WebSocket-Version", "13")));

  // The write methods return an error value that is false on success, hence ASSERT_FALSE.
  ASSERT_FALSE((*conn)->WriteText("{\"type\":\"hello\"}"));
  auto text = (*conn)->Read();
  ASSERT_TRUE(text.ok()) << text.error().message();
  EXPECT_EQ(text->opcode, ws::kText);
  EXPECT_EQ(Text(*text), "{\"type\":\"hello\"}");

  // Large enough for the 64-bit length form and many partial socket reads.
  std::vector<std::uint8_t> big(1024 * 1024 + 17);
  // The pattern changes from byte to byte and shifts every 4096 bytes, so a misplaced chunk breaks
  // the echo: index 0 gives 0, and index 4096 gives 4096*31+1, which is 1 as a byte.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));
  ASSERT_FALSE((*conn)->WriteBinary(big));
  // The Ping is sent between the big message and the read, and the next Read must still be the
  // binary echo, so control frames are not handed back as messages.
  ASSERT_FALSE((*conn)->Ping());
  auto binary = (*conn)->Read();
  ASSERT_TRUE(binary.ok()) << binary.error().message();
  EXPECT_EQ(binary->opcode, ws::kBinary);
  EXPECT_EQ(binary->payload, big);
  EXPECT_FALSE((*conn)->Close());
}

// The greeting arrives together with the upgrade response, so Read must find bytes that were
// already buffered while the handshake was read.
TEST_F(RelayDialTest, ReadsTheMessageThatCameWithTheUpgradeResponse) {
  auto conn = Dial("/greet");
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  auto msg = (*conn)->Read();
  ASSERT_TRUE(msg.ok()) << msg.error().message();
  EXPECT_EQ(Text(*msg), "willkommen");
}

TEST_F(RelayDialTest, CloseFromTheServerEndsReadingAfterTheReply) {
  auto conn = Dial("/close");
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  // The server opens with a close frame; Read replies to it and then reports end of stream instead
  // of returning the close as a message.
  auto msg = (*conn)->Read();
  ASSERT_FALSE(msg.ok());
  EXPECT_EQ(msg.error().kind(), base::ErrorKind::kEndOfStream);
  // The relay's reader saw our close reply and hung up.
  EXPECT_TRUE(relay_->WaitUntilIdle(10s));
  // Close after the close handshake has already finished still reports no error.
  EXPECT_FALSE((*conn)->Close());
}

TEST_F(RelayDialTest, ServerHangingUpEndsTheStream) {
  auto conn = Dial("/drop");
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  // The relay drops the connection without a close frame, and this is also reported as end of
  // stream.
  auto msg = (*conn)->Read();
  ASSERT_FALSE(msg.ok());
  EXPECT_EQ(msg.error().kind(), base::ErrorKind::kEndOfStream);
}

TEST_F(RelayDialTest, RefusedUpgradesFailWithTheStatus) {
  // The /noaccept and /badaccept rows show that a 101 status alone is not accepted; the message
  // quotes whatever status line came back.
  for (const auto& [path, error] : std::map<std::string, std::string>{
           {"/reject", "ws: Handshake abgelehnt (403 Forbidden)"},
           {"/nowhere", "ws: Handshake abgelehnt (404 Not Found)"},
           {"/noaccept", "ws: Handshake abgelehnt (101 Switching Protocols)"},
           {"/badaccept", "ws: Handshake abgelehnt (101 Switching Protocols)"}}) {
    auto conn = Dial(path);
    // The path is streamed into the failure text so a failing row can be identified.
    ASSERT_FALSE(conn.ok()) << path;
    EXPECT_EQ(conn.error().message(), error);
  }
  // Every refused connection was closed by the client.
  EXPECT_TRUE(relay_->WaitUntilIdle(10s));
}

// The URL is built before the reset because Url needs a live relay; the reset then leaves nothing
// listening on that port.
TEST_F(RelayDialTest, ClosedPortGivesTheNetworkError) {
  const std::string url = relay_->Url("/echo");
  relay_.reset();
  auto conn = ws::Conn::Dial(url, nullptr, 10s);
  ASSERT_FALSE(conn.ok());
  EXPECT_FALSE(conn.error().message().empty());
  // rfind with position 0 tests only for a prefix: the failure comes from the network layer, not
  // the handshake, so the message must not start with "ws:".
  EXPECT_EQ(conn.error().message().rfind("ws:", 0), std::string::npos);
}

TEST_F(RelayDialTest, StoppingTheRelayEndsABlockedRead) {
  auto conn = Dial("/echo");
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  // The echo path has nothing to send back, so Read blocks until the relay is stopped from this
  // thread; it must then return an error instead of hanging.
  std::thread stopper([&] { relay_.reset(); });
  auto msg = (*conn)->Read();
  EXPECT_FALSE(msg.ok());
  stopper.join();
}

// Mostly small messages, every tenth larger than the 64 KiB read buffer.
std::size_t Filler(int i) { return static_cast<std::size_t>(i % 10 == 0 ? 70000 + i : (i * 37) % 2000); }

// Many writers on one client connection through real sockets: the relay
// echoes every message, whole and in each writer's order.
TEST_F(RelayDialTest, ConcurrentWritersOverTcp) {
  auto dialed = Dial("/echo");
  ASSERT_TRUE(dialed.ok()) << dialed.error().message();
  ws::Conn& conn = **dialed;
  // Four writers times fifty messages gives the 200 reads below.
  constexpr int kWriters = 4;
  constexpr int kMessages = 50;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value because the loop variable changes; conn is shared by reference by all
    // writers.
    writers.emplace_back([&, w] {
      for (int i = 0; i < kMessages; ++i) {
        // Each message is "w:i:" followed by Filler(i) copies of the writer's letter; for example
        // w=1, i=10 gives "1:10:" plus 70010 'b' characters.
        std::string text = std::to_string(w) + ":" + std::to_string(i) + ":";
        text.append(Filler(i), static_cast<char>('a' + w));
        // The writer stops at its first write error.
        if (conn.WriteText(text)) return;
      }
    });
  }
  // Next expected index per writer; operator[] starts each one at 0.
  std::map<int, int> next;
  for (int n = 0; n < kWriters * kMessages; ++n) {
    auto msg = conn.Read();
    ASSERT_TRUE(msg.ok()) << msg.error().message();
    const std::string text = Text(*msg);
    // stoi stops at the first colon, so this yields the writer number.
    const int w = std::stoi(text);
    const int i = std::stoi(text.substr(text.find(':') + 1));
    // One writer's messages must arrive in the order it sent them, even though the writers
    // interleave.
    EXPECT_EQ(i, next[w]++);
    // The filler length after the second colon must equal Filler(i), which shows that no message
    // was cut or merged; in "1:10:" the second colon is at index 4, leaving 70010 letters.
    EXPECT_EQ(text.size() - text.find(':', text.find(':') + 1) - 1, Filler(i));
  }
  // Joined only after all reads, since writers may still block until the reader drains the echoes.
  for (auto& t : writers) t.join();
  EXPECT_FALSE(conn.Close());
}

}  // namespace

namespace {

// The device's message is sent before any control connection exists; the relay holds it and
// delivers it once /control has dialled.
TEST_F(RelayDialTest, BridgesTheDeviceToTheControlBothWays) {
  auto device = Dial("/ws/device");
  ASSERT_TRUE(device.ok()) << device.error().message();
  // Sent before any control is there: waits for it.
  ASSERT_FALSE((*device)->WriteText(R"({"t":"hello"})"));
  auto control = Dial("/control");
  ASSERT_TRUE(control.ok()) << control.error().message();
  auto hello = (*control)->Read();
  ASSERT_TRUE(hello.ok()) << hello.error().message();
  EXPECT_EQ(hello->opcode, ws::kText);
  EXPECT_EQ(Text(*hello), R"({"t":"hello"})");

  ASSERT_FALSE((*control)->WriteText(R"({"t":"welcome","id":"D-1"})"));
  auto welcome = (*device)->Read();
  ASSERT_TRUE(welcome.ok()) << welcome.error().message();
  EXPECT_EQ(Text(*welcome), R"({"t":"welcome","id":"D-1"})");

  // Binary data also passes from device to control unchanged.
  const std::vector<std::uint8_t> update = {1, 0, 0};
  ASSERT_FALSE((*device)->WriteBinary(update));
  auto binary = (*control)->Read();
  ASSERT_TRUE(binary.ok()) << binary.error().message();
  EXPECT_EQ(binary->opcode, ws::kBinary);
  EXPECT_EQ(binary->payload, update);
}

}  // namespace
