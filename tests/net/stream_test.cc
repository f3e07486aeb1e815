// What every net::Stream promises, checked on the in-memory pair and on real
// TCP connections (dialled with DialTcp, accepted by the test listener).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "stream_io.h"
#include "stream_pairs.h"

namespace nettest {
namespace {

using base::ErrorKind;
using namespace std::chrono_literals;

// Bounds a test that would otherwise hang when a wake-up is lost: the call
// then fails with kTimeout instead of the kind the test expects.
constexpr auto kSafety = 30s;

// Builds a fresh pair for each test, so no test sees bytes or state left by another. If the pair
// cannot be built, SetUp's assertion fails that test.
class StreamTest : public ::testing::TestWithParam<PairKind> {
 protected:
  void SetUp() override {
    auto pair = MakePair(GetParam());
    ASSERT_TRUE(pair.ok()) << pair.error().message();
    client_ = std::move(pair->client);
    server_ = std::move(pair->server);
  }

  std::unique_ptr<net::Stream> client_;
  std::unique_ptr<net::Stream> server_;
};

// The empty buffer among the parts must not disturb the gathered write. The 100000-byte body is
// larger than ReadExactly's 64 KiB chunk, so the server needs at least two reads to receive it
// all.
TEST_P(StreamTest, CarriesBytesBothWaysAndGathersBuffers) {
  const std::string head = "head:", body(100000, 'x'), tail = ":tail";
  const net::ConstBuffer parts[] = {Bytes(head), Bytes(""), Bytes(body), Bytes(tail)};
  ASSERT_FALSE(client_->Write(parts));
  auto got = ReadExactly(*server_, head.size() + body.size() + tail.size());
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, head + body + tail);

  ASSERT_FALSE(WriteString(*server_, "reply"));
  auto reply = ReadExactly(*client_, 5);
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(*reply, "reply");
}

// After a read times out, the stream must stay usable. Clearing the deadline with nullopt lets the
// next read wait for the byte.
TEST_P(StreamTest, ReadDeadlineTimesOutAndStreamStaysUsable) {
  client_->SetReadDeadline(net::Clock::now() + 20ms);
  std::uint8_t byte;
  auto n = client_->Read({&byte, 1});
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().kind(), ErrorKind::kTimeout) << n.error().message();

  client_->SetReadDeadline(std::nullopt);
  ASSERT_FALSE(WriteString(*server_, "!"));
  auto got = ReadExactly(*client_, 1);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, "!");
}

// The reader may or may not be blocked yet when the deadline moves into the past. In both cases it
// must come back with kTimeout.
TEST_P(StreamTest, DeadlineMovedIntoThePastWakesABlockedRead) {
  client_->SetReadDeadline(net::Clock::now() + kSafety);
  auto reader = std::async(std::launch::async, [&] {
    std::uint8_t byte;
    return client_->Read({&byte, 1});
  });
  client_->SetReadDeadline(net::Clock::now() - 1s);
  auto n = reader.get();
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().kind(), ErrorKind::kTimeout) << n.error().message();
}

// If Close failed to wake the reader, the kSafety deadline would end the read as kTimeout, and the
// kClosed check would catch it.
TEST_P(StreamTest, CloseFromAnotherThreadWakesABlockedRead) {
  client_->SetReadDeadline(net::Clock::now() + kSafety);
  auto reader = std::async(std::launch::async, [&] {
    std::uint8_t byte;
    return client_->Read({&byte, 1});
  });
  EXPECT_FALSE(client_->Close());
  auto n = reader.get();
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().kind(), ErrorKind::kClosed) << n.error().message();
}

// 32 << 20 is 33554432 bytes. Since the server never reads, the write blocks until the 100 ms
// deadline ends it with kTimeout.
TEST_P(StreamTest, WriteDeadlineEndsAWriteThePeerDoesNotRead) {
  // Far more than any socket buffer holds.
  const std::vector<std::uint8_t> big(32 << 20, 0x5a);
  const net::ConstBuffer buffer(big);
  client_->SetWriteDeadline(net::Clock::now() + 100ms);
  base::Error err = client_->Write({&buffer, 1});
  EXPECT_EQ(err.kind(), ErrorKind::kTimeout) << err.message();
}

// The write is stuck the same way and must be ended by Close with kClosed. kSafety turns a lost
// wake-up into a kind mismatch instead of a hang.
TEST_P(StreamTest, CloseFromAnotherThreadWakesABlockedWrite) {
  const std::vector<std::uint8_t> big(32 << 20, 0x5a);
  client_->SetWriteDeadline(net::Clock::now() + kSafety);
  auto writer = std::async(std::launch::async, [&] {
    const net::ConstBuffer buffer(big);
    return client_->Write({&buffer, 1});
  });
  EXPECT_FALSE(client_->Close());
  base::Error err = writer.get();
  EXPECT_EQ(err.kind(), ErrorKind::kClosed) << err.message();
}

// Bytes written before the peer closes must still arrive in full. Only after them comes
// kEndOfStream, which differs from the kClosed that a read on one's own closed end gives.
TEST_P(StreamTest, PeerCloseDeliversPendingBytesThenEndOfStream) {
  ASSERT_FALSE(WriteString(*server_, "last words"));
  ASSERT_FALSE(server_->Close());
  client_->SetReadDeadline(net::Clock::now() + kSafety);
  auto got = ReadExactly(*client_, 10);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, "last words");
  std::uint8_t byte;
  auto n = client_->Read({&byte, 1});
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().kind(), ErrorKind::kEndOfStream) << n.error().message();
}

// A second Close must also succeed. After closing, Read and Write both fail as kClosed.
TEST_P(StreamTest, CallsAfterCloseFailAsClosedAndCloseIsIdempotent) {
  ASSERT_FALSE(client_->Close());
  EXPECT_FALSE(client_->Close());
  std::uint8_t byte;
  auto n = client_->Read({&byte, 1});
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().kind(), ErrorKind::kClosed);
  EXPECT_EQ(WriteString(*client_, "x").kind(), ErrorKind::kClosed);
}

// Test names end in the PairKindName of their parameter, "Memory" or "Tcp".
INSTANTIATE_TEST_SUITE_P(AllStreams, StreamTest, ::testing::Values(PairKind::kMemory, PairKind::kTcp),
                         [](const auto& info) { return PairKindName(info.param); });

}  // namespace
}  // namespace nettest
