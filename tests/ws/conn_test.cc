// Frame reading and writing of ws::Conn over an in-memory stream pair; the
// test plays the peer with raw frames.

#include "ws/conn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "support/memory_stream.h"
#include "ws/frames.h"
#include "ws/spy_stream.h"

namespace {

using wstest::Bytes;
using wstest::Encode;
using wstest::Frame;
using wstest::ToBytes;

Bytes Pattern(std::size_t n, std::uint8_t seed = 1) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
  return out;
}

// A Conn on one end of a memory pair (seen through a SpyStream) and the raw
// other end for the test.
class ConnTest : public ::testing::Test {
 protected:
  void Open(bool client, Bytes buffered = {}) {
    auto [a, b] = testsupport::MakeStreamPair();
    conn_ = std::make_unique<ws::Conn>(std::make_unique<wstest::SpyStream>(std::move(a), log_), client,
                                       std::move(buffered));
    peer_ = std::move(b);
  }

  void Send(const Bytes& bytes) { ASSERT_FALSE(wstest::WriteAll(*peer_, bytes)); }

  // A frame as the peer of a client connection sends it: unmasked.
  static Bytes ServerFrame(int opcode, Bytes payload, bool fin = true) {
    return Encode(Frame(opcode, std::move(payload)).Fin(fin));
  }

  Frame ReceiveFrame() {
    auto frame = wstest::ReadFrame(*peer_);
    EXPECT_TRUE(frame.ok()) << frame.error().message();
    return frame.ok() ? *frame : Frame{};
  }

  std::shared_ptr<wstest::StreamLog> log_ = std::make_shared<wstest::StreamLog>();
  std::unique_ptr<ws::Conn> conn_;
  std::unique_ptr<net::Stream> peer_;
};

TEST_F(ConnTest, ReadsTextAndBinaryMessages) {
  Open(true);
  Send(ServerFrame(ws::kText, ToBytes("hallo")));
  Send(ServerFrame(ws::kBinary, {0, 1, 2, 255}));
  auto text = conn_->Read();
  ASSERT_TRUE(text.ok()) << text.error().message();
  EXPECT_EQ(text->opcode, ws::kText);
  EXPECT_EQ(text->payload, ToBytes("hallo"));
  auto binary = conn_->Read();
  ASSERT_TRUE(binary.ok());
  EXPECT_EQ(binary->opcode, ws::kBinary);
  EXPECT_EQ(binary->payload, (Bytes{0, 1, 2, 255}));
}

TEST_F(ConnTest, FragmentedMessageWithPingInBetweenIsWholeAndPongCarriesPingPayload) {
  Open(true);
  Send(ServerFrame(ws::kText, ToBytes("Hal"), false));
  Send(ServerFrame(ws::kPing, ToBytes("p-42")));
  Send(ServerFrame(ws::kPong, ToBytes("ignored")));
  Send(ServerFrame(ws::kContinuation, ToBytes("lo "), false));
  Send(ServerFrame(ws::kContinuation, ToBytes("Welt"), true));
  auto msg = conn_->Read();
  ASSERT_TRUE(msg.ok()) << msg.error().message();
  EXPECT_EQ(msg->opcode, ws::kText);
  EXPECT_EQ(msg->payload, ToBytes("Hallo Welt"));

  const Frame pong = ReceiveFrame();
  EXPECT_EQ(pong.opcode, ws::kPong);
  EXPECT_TRUE(pong.fin);
  EXPECT_TRUE(pong.masked);
  EXPECT_EQ(pong.payload, ToBytes("p-42"));
}

TEST_F(ConnTest, CloseFrameGetsEmptyCloseReplyThenEndOfStream) {
  Open(true);
  Send(ServerFrame(ws::kClose, {0x03, 0xE8}));
  auto msg = conn_->Read();
  ASSERT_FALSE(msg.ok());
  EXPECT_EQ(msg.error().kind(), base::ErrorKind::kEndOfStream);

  const Frame reply = ReceiveFrame();
  EXPECT_EQ(reply.opcode, ws::kClose);
  EXPECT_TRUE(reply.payload.empty());
  // The stream stays open for the owner to close; writes still work.
  EXPECT_EQ(log_->closes, 0);
  EXPECT_FALSE(conn_->WriteText("noch da"));
  // Reading stays impossible.
  EXPECT_EQ(conn_->Read().error().kind(), base::ErrorKind::kEndOfStream);
}

TEST_F(ConnTest, BytesBehindTheUpgradeAreReadAsFrames) {
  const Bytes first = ServerFrame(ws::kText, ToBytes("eins"));
  const Bytes second = ServerFrame(ws::kBinary, Pattern(300));
  // All of the first frame and the head of the second one were buffered.
  Bytes buffered = first;
  buffered.insert(buffered.end(), second.begin(), second.begin() + 5);
  Open(true, buffered);
  Send(Bytes(second.begin() + 5, second.end()));

  auto one = conn_->Read();
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->payload, ToBytes("eins"));
  auto two = conn_->Read();
  ASSERT_TRUE(two.ok()) << two.error().message();
  EXPECT_EQ(two->payload, Pattern(300));
}

TEST_F(ConnTest, ServerSideUnmasksWhatItReadsAndDoesNotMaskWhatItWrites) {
  Open(false);
  Send(Encode(Frame(ws::kBinary, Pattern(9)).Masked({0xA1, 0xB2, 0xC3, 0xD4})));
  auto msg = conn_->Read();
  ASSERT_TRUE(msg.ok()) << msg.error().message();
  EXPECT_EQ(msg->payload, Pattern(9));

  ASSERT_FALSE(conn_->WriteText("antwort"));
  const Frame frame = ReceiveFrame();
  EXPECT_FALSE(frame.masked);
  EXPECT_EQ(frame.payload, ToBytes("antwort"));
}

TEST_F(ConnTest, ClientMasksACopyWithAFreshKey) {
  Open(true);
  const Bytes payload = Pattern(64);
  const Bytes before = payload;
  ASSERT_FALSE(conn_->WriteBinary(payload));
  ASSERT_FALSE(conn_->WriteBinary(payload));
  EXPECT_EQ(payload, before);

  const Frame one = ReceiveFrame();
  const Frame two = ReceiveFrame();
  for (const Frame& frame : {one, two}) {
    EXPECT_TRUE(frame.masked);
    EXPECT_TRUE(frame.fin);
    EXPECT_EQ(frame.rsv, 0);
    EXPECT_EQ(frame.opcode, ws::kBinary);
    EXPECT_EQ(frame.payload, payload);
  }
  EXPECT_NE(one.key, two.key);
}

TEST_F(ConnTest, PingSendsAnEmptyPing) {
  Open(true);
  ASSERT_FALSE(conn_->Ping());
  const Frame frame = ReceiveFrame();
  EXPECT_EQ(frame.opcode, ws::kPing);
  EXPECT_TRUE(frame.payload.empty());
}

// Each frame write sets a 30 s write deadline; with ReadIdle each frame
// (control frames too) sets a fresh read deadline.
TEST_F(ConnTest, DeadlinesForWritesAndIdleReads) {
  Open(true);
  conn_->ReadIdle = std::chrono::seconds(70);
  const auto before = net::Clock::now();
  ASSERT_FALSE(conn_->WriteText("x"));
  Send(ServerFrame(ws::kPing, {}));
  Send(ServerFrame(ws::kText, ToBytes("y")));
  ASSERT_TRUE(conn_->Read().ok());
  EXPECT_EQ(ReceiveFrame().opcode, ws::kText);
  EXPECT_EQ(ReceiveFrame().opcode, ws::kPong);  // sent by the connection's own task
  const auto after = net::Clock::now();

  std::lock_guard lock(log_->mu);
  ASSERT_EQ(log_->write_deadlines.size(), 2u);  // the text and the pong
  for (const net::Deadline& d : log_->write_deadlines) {
    ASSERT_TRUE(d.has_value());
    EXPECT_GE(*d, before + std::chrono::seconds(30));
    EXPECT_LE(*d, after + std::chrono::seconds(30));
  }
  ASSERT_EQ(log_->read_deadlines.size(), 2u);  // the ping and the text
  for (const net::Deadline& d : log_->read_deadlines) {
    ASSERT_TRUE(d.has_value());
    EXPECT_GE(*d, before + std::chrono::seconds(70));
    EXPECT_LE(*d, after + std::chrono::seconds(70));
  }
}

TEST_F(ConnTest, NoReadDeadlineWithoutReadIdle) {
  Open(true);
  Send(ServerFrame(ws::kText, ToBytes("y")));
  ASSERT_TRUE(conn_->Read().ok());
  std::lock_guard lock(log_->mu);
  EXPECT_TRUE(log_->read_deadlines.empty());
}

struct LengthCase {
  std::size_t size;
  int form;  // 0 short, 126, 127
};

class LengthFormTest : public ConnTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LengthFormTest, WritesShortestFormAndReadsItBack) {
  const auto [size, form] = GetParam();
  Open(true);
  const Bytes payload = Pattern(size, 3);
  ASSERT_FALSE(conn_->WriteBinary(payload));
  const Frame frame = ReceiveFrame();
  EXPECT_EQ(frame.length_form, form);
  EXPECT_EQ(frame.payload, payload);

  Send(Encode(Frame(ws::kBinary, payload).Form(form)));
  auto msg = conn_->Read();
  ASSERT_TRUE(msg.ok()) << msg.error().message();
  EXPECT_EQ(msg->payload, payload);
}

INSTANTIATE_TEST_SUITE_P(Forms, LengthFormTest,
                         ::testing::Values(LengthCase{0, 0}, LengthCase{125, 0}, LengthCase{126, 126},
                                           LengthCase{65535, 126}, LengthCase{65536, 127},
                                           LengthCase{200000, 127}));

TEST_F(ConnTest, LongerLengthFormsThanNeededAreAccepted) {
  Open(true);
  Send(Encode(Frame(ws::kText, ToBytes("kurz")).Form(126)));
  Send(Encode(Frame(ws::kText, ToBytes("auch")).Form(127)));
  EXPECT_EQ(conn_->Read()->payload, ToBytes("kurz"));
  EXPECT_EQ(conn_->Read()->payload, ToBytes("auch"));
}

TEST_F(ConnTest, MessageOfExactlyMaxSizeIsAccepted) {
  Open(true);
  conn_->MaxSize = 1000;
  Send(ServerFrame(ws::kBinary, Pattern(600), false));
  Send(ServerFrame(ws::kPing, {}));  // an empty control frame fits beside 1000 bytes
  Send(ServerFrame(ws::kContinuation, Pattern(400, 9)));
  auto msg = conn_->Read();
  ASSERT_TRUE(msg.ok()) << msg.error().message();
  EXPECT_EQ(msg->payload.size(), 1000u);
}

// A frame whose declared length is too large is refused from its header
// alone: the peer sends no payload and closes, so reading on would end in
// end-of-stream instead.
struct OversizeCase {
  const char* name;
  Bytes before;  // frames that open a message first
  Frame frame;
};

class OversizeTest : public ConnTest, public ::testing::WithParamInterface<OversizeCase> {};

TEST_P(OversizeTest, RefusedBeforeThePayloadIsRead) {
  Open(true);
  conn_->MaxSize = 1000;
  Send(GetParam().before);
  Bytes head = Encode(GetParam().frame);
  head.resize(head.size() - GetParam().frame.payload.size());
  Send(head);
  peer_->Close();
  auto msg = conn_->Read();
  ASSERT_FALSE(msg.ok());
  EXPECT_EQ(msg.error().message(), "ws: Nachricht zu groß");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OversizeTest,
    ::testing::Values(
        OversizeCase{"OneByteOver", {}, Frame(ws::kBinary, Pattern(1001))},
        OversizeCase{"FragmentsTogetherOver",
                     Encode(Frame(ws::kText, Pattern(600)).NoFin()),
                     Frame(ws::kContinuation, Pattern(401))},
        OversizeCase{"PingCountedWithOpenMessage",
                     Encode(Frame(ws::kText, Pattern(900)).NoFin()),
                     Frame(ws::kPing, Pattern(101))},
        OversizeCase{"ControlFrameAlone", {}, Frame(ws::kPing, Pattern(1001))},
        OversizeCase{"Huge64BitLength", {}, Frame(ws::kBinary).Declared(1ull << 62)},
        OversizeCase{"Negative64BitLength", {}, Frame(ws::kBinary).Declared(~0ull)}),
    [](const auto& info) { return std::string(info.param.name); });

// Malformed input: each case is the whole byte stream the peer sends to a
// client connection (MaxSize 1000).
struct MalformedCase {
  const char* name;
  Bytes bytes;
  const char* error;
};

class MalformedTest : public ConnTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedTest, FailsWithClearError) {
  Open(true);
  conn_->MaxSize = 1000;
  Send(GetParam().bytes);
  peer_->Close();
  auto msg = conn_->Read();
  ASSERT_FALSE(msg.ok());
  EXPECT_EQ(msg.error().message(), GetParam().error);
  // The first error sticks; nothing is parsed from the middle of a frame.
  EXPECT_EQ(conn_->Read().error().message(), GetParam().error);
}

Bytes Text(std::string_view s, bool fin = true) {
  return Encode(Frame(ws::kText, ToBytes(s)).Fin(fin));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedTest,
    ::testing::Values(
        MalformedCase{"Rsv1", Encode(Frame(ws::kText, ToBytes("a")).Rsv(0x40)), "ws: reservierte Bits gesetzt"},
        MalformedCase{"Rsv2", Encode(Frame(ws::kText, ToBytes("a")).Rsv(0x20)), "ws: reservierte Bits gesetzt"},
        MalformedCase{"Rsv3OnPing", Encode(Frame(ws::kPing).Rsv(0x10)), "ws: reservierte Bits gesetzt"},
        MalformedCase{"Opcode3", Encode(Frame(3)), "ws: unbekannter Opcode"},
        MalformedCase{"Opcode7", Encode(Frame(7)), "ws: unbekannter Opcode"},
        MalformedCase{"Opcode11", Encode(Frame(11)), "ws: unbekannter Opcode"},
        MalformedCase{"Opcode15InsideMessage", wstest::Concat({Text("a", false), Encode(Frame(15))}),
                      "ws: unbekannter Opcode"},
        MalformedCase{"MaskedFrameToClient", Encode(Frame(ws::kText, ToBytes("a")).Masked()),
                      "ws: falsche Maskierung"},
        MalformedCase{"SecondTextBeforeFirstEnds", wstest::Concat({Text("a", false), Text("b", false)}),
                      "ws: unerwarteter Datenframe"},
        MalformedCase{"BinaryBeforeTextEnds",
                      wstest::Concat({Text("a", false), Encode(Frame(ws::kBinary))}),
                      "ws: unerwarteter Datenframe"},
        MalformedCase{"ContinuationWithoutMessage", Encode(Frame(ws::kContinuation)),
                      "ws: unerwartete Fortsetzung"},
        MalformedCase{"TruncatedPayload", Bytes{0x81, 0x05, 'a', 'b'}, "EOF"},
        MalformedCase{"TruncatedExtendedLength", Bytes{0x82, 0x7F, 0x00, 0x00}, "EOF"},
        MalformedCase{"OneHeaderByte", Bytes{0x81}, "EOF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnTest, ContinuationAfterAFinishedMessageIsRefusedOnTheNextRead) {
  Open(true);
  Send(Text("a"));
  Send(Encode(Frame(ws::kContinuation)));
  ASSERT_TRUE(conn_->Read().ok());
  EXPECT_EQ(conn_->Read().error().message(), "ws: unerwartete Fortsetzung");
}

TEST_F(ConnTest, ServerSideRefusesUnmaskedFrames) {
  Open(false);
  Send(Text("a"));
  EXPECT_EQ(conn_->Read().error().message(), "ws: falsche Maskierung");
}

TEST_F(ConnTest, CloseTwiceClosesTheStreamOnce) {
  Open(true);
  EXPECT_FALSE(conn_->Close());
  EXPECT_FALSE(conn_->Close());
  EXPECT_EQ(log_->closes, 1);
}

TEST_F(ConnTest, WritesAfterCloseFailWithoutWriting) {
  Open(true);
  ASSERT_FALSE(conn_->Close());
  const int writes = log_->writes;
  for (base::Error err : {conn_->WriteText("a"), conn_->WriteBinary(Pattern(3)), conn_->Ping()}) {
    EXPECT_EQ(err.kind(), base::ErrorKind::kClosed);
    EXPECT_EQ(err.message(), "use of closed network connection");
  }
  EXPECT_EQ(log_->writes, writes);
}

TEST_F(ConnTest, CloseWakesABlockedRead) {
  Open(true);
  std::thread reader([&] {
    auto msg = conn_->Read();
    EXPECT_FALSE(msg.ok());
    EXPECT_EQ(msg.error().kind(), base::ErrorKind::kClosed);
  });
  // Let the reader reach the stream, or not: either way it must fail.
  std::this_thread::yield();
  EXPECT_FALSE(conn_->Close());
  reader.join();
}

TEST_F(ConnTest, AStalledWriteHoldsUpNeitherTheReaderNorClose) {
  // The peer reads nothing, so a frame larger than the stream's room blocks.
  auto [a, b] = testsupport::MakeStreamPair(1024);
  ws::Conn conn(std::move(a), true);
  std::unique_ptr<net::Stream> peer = std::move(b);
  const auto start = std::chrono::steady_clock::now();
  std::thread writer([&] { EXPECT_EQ(conn.WriteBinary(Pattern(64 * 1024)).kind(), base::ErrorKind::kClosed); });

  // A ping, then a close: the reader owes a pong but does not wait for the
  // writer to get it out, and sees the close.
  ASSERT_FALSE(wstest::WriteAll(*peer, ServerFrame(ws::kPing, {1})));
  ASSERT_FALSE(wstest::WriteAll(*peer, ServerFrame(ws::kClose, {})));
  auto read = std::async(std::launch::async, [&] { return conn.Read(); });
  const bool answered = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  EXPECT_TRUE(answered);

  // Close ends the blocked write, and a writer waiting for its turn fails too.
  std::thread waiting([&] { EXPECT_EQ(conn.WriteText("x").kind(), base::ErrorKind::kClosed); });
  EXPECT_FALSE(conn.Close());
  writer.join();
  waiting.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  if (answered) {
    EXPECT_EQ(read.get().error().kind(), base::ErrorKind::kEndOfStream);
  }
}

// A peer that reads nothing until the test says so, with a binary write of
// the Conn blocked on the full stream: what the reader answers meanwhile.
class StalledWriteTest : public ::testing::Test {
 protected:
  StalledWriteTest() {
    auto [a, b] = testsupport::MakeStreamPair(1024);
    conn_ = std::make_unique<ws::Conn>(std::make_unique<wstest::SpyStream>(std::move(a), log_), true);
    peer_ = std::move(b);
    writer_ = std::thread([this] { blocked_ = conn_->WriteBinary(Pattern(64 * 1024)); });
    // The binary write holds the turn once it has reached the stream.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (log_->writes.load() == 0 && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(log_->writes.load(), 1);
  }
  ~StalledWriteTest() override {
    (void)conn_->Close();
    if (writer_.joinable()) writer_.join();
  }

  void Send(const Bytes& bytes) { ASSERT_FALSE(wstest::WriteAll(*peer_, bytes)); }
  static Bytes ServerFrame(int opcode, Bytes payload) { return Encode(Frame(opcode, std::move(payload))); }

  // Reads the next frame the peer gets.
  Frame Receive() {
    auto frame = wstest::ReadFrame(*peer_);
    EXPECT_TRUE(frame.ok()) << frame.error().message();
    return frame.ok() ? *frame : Frame{};
  }

  // Read on a task of its own, which must return within a few seconds.
  base::Result<ws::Message> ReadPromptly() {
    auto read = std::async(std::launch::async, [&] { return conn_->Read(); });
    if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "Read waited for the stalled write";
      (void)conn_->Close();
    }
    return read.get();
  }

  std::shared_ptr<wstest::StreamLog> log_ = std::make_shared<wstest::StreamLog>();
  std::unique_ptr<ws::Conn> conn_;
  std::unique_ptr<net::Stream> peer_;
  std::thread writer_;
  base::Error blocked_;
};

// The reader's answers wait behind the stalled write without holding up the
// reader, then go out right behind it, in the order they were made, and
// ahead of a write that began after them.
TEST_F(StalledWriteTest, AnswersGoOutRightBehindTheWriteInOrderAheadOfLaterWrites) {
  EXPECT_FALSE(conn_->Reply("eins"));
  Send(ServerFrame(ws::kPing, ToBytes("p1")));
  Send(ServerFrame(ws::kText, ToBytes("frage")));
  auto msg = ReadPromptly();
  ASSERT_TRUE(msg.ok()) << msg.error().message();
  EXPECT_FALSE(conn_->Reply("zwei"));
  std::thread later([&] { EXPECT_FALSE(conn_->WriteText("später")); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  // The peer reads again.
  const Frame big = Receive();
  EXPECT_EQ(big.opcode, ws::kBinary);
  EXPECT_EQ(big.payload, Pattern(64 * 1024));
  const std::vector<std::pair<int, std::string>> expected = {
      {ws::kText, "eins"}, {ws::kPong, "p1"}, {ws::kText, "zwei"}, {ws::kText, "später"}};
  for (const auto& [opcode, text] : expected) {
    const Frame f = Receive();
    EXPECT_EQ(f.opcode, opcode);
    EXPECT_EQ(std::string(f.payload.begin(), f.payload.end()), text);
  }
  later.join();
  writer_.join();
  EXPECT_FALSE(blocked_);
}

// Only the newest ping is answered, so pings never fill the queue.
TEST_F(StalledWriteTest, PingsDuringTheStallGetOnePongForTheNewest) {
  // More pings than the stream holds: the reader reads while they arrive.
  auto read = std::async(std::launch::async, [&] { return conn_->Read(); });
  for (int i = 0; i < 3 * static_cast<int>(ws::Conn::kMaxWaitingReplies); ++i) {
    Send(ServerFrame(ws::kPing, ToBytes("p" + std::to_string(i))));
  }
  Send(ServerFrame(ws::kText, ToBytes("frage")));
  ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  ASSERT_TRUE(read.get().ok());

  EXPECT_EQ(Receive().opcode, ws::kBinary);
  const Frame pong = Receive();
  EXPECT_EQ(pong.opcode, ws::kPong);
  EXPECT_EQ(pong.payload, ToBytes("p" + std::to_string(3 * ws::Conn::kMaxWaitingReplies - 1)));
  ASSERT_FALSE(conn_->WriteText("danach"));
  const Frame next = Receive();
  EXPECT_EQ(next.opcode, ws::kText);
  EXPECT_EQ(next.payload, ToBytes("danach"));
}

// Past the bound of waiting answers the connection is given up as stalled:
// the stalled write is woken, Read and the answer fail with the write
// timeout's text, later writes fail as after Close.
TEST_F(StalledWriteTest, TooManyWaitingAnswersGiveTheConnectionUp) {
  for (std::size_t i = 0; i < ws::Conn::kMaxWaitingReplies; ++i) {
    ASSERT_FALSE(conn_->Reply("abgelehnt " + std::to_string(i)));
  }
  const base::Error err = conn_->Reply("eine zu viel");
  EXPECT_EQ(err.kind(), base::ErrorKind::kTimeout);
  EXPECT_EQ(err.message(), "ws: write: i/o timeout");
  writer_.join();
  EXPECT_EQ(blocked_.kind(), base::ErrorKind::kClosed);
  auto read = conn_->Read();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(), "ws: write: i/o timeout");
  EXPECT_EQ(conn_->WriteText("x").kind(), base::ErrorKind::kClosed);
}

TEST_F(StalledWriteTest, WaitingAnswersAreBoundedInBytesToo) {
  // One answer always waits, however large.
  ASSERT_FALSE(conn_->Reply(std::string(ws::Conn::kMaxWaitingBytes + 1, 'a')));
  EXPECT_EQ(conn_->Reply("b").kind(), base::ErrorKind::kTimeout);
  writer_.join();
  EXPECT_EQ(blocked_.kind(), base::ErrorKind::kClosed);
}

// With the turn free but the stream full, the answer is written by the
// connection's own task: the reader goes on and sees the peer's next frames.
TEST_F(ConnTest, TheReaderNeverWritesAnAnswerItself) {
  auto [a, b] = testsupport::MakeStreamPair(1024);
  ws::Conn conn(std::move(a), true);
  std::unique_ptr<net::Stream> peer = std::move(b);
  ASSERT_FALSE(conn.Reply(std::string(64 * 1024, 'x')));  // far more than fits
  ASSERT_FALSE(wstest::WriteAll(*peer, ServerFrame(ws::kText, ToBytes("weiter"))));
  ASSERT_FALSE(wstest::WriteAll(*peer, ServerFrame(ws::kClose, {})));
  auto read = std::async(std::launch::async, [&] {
    auto first = conn.Read();
    EXPECT_TRUE(first.ok());
    return conn.Read();
  });
  const bool answered = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  EXPECT_TRUE(answered);
  // The big answer, then the close reply behind it.
  auto big = wstest::ReadFrame(*peer);
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->payload.size(), 64u * 1024);
  auto close = wstest::ReadFrame(*peer);
  ASSERT_TRUE(close.ok());
  EXPECT_EQ(close->opcode, ws::kClose);
  if (!answered) (void)conn.Close();
  EXPECT_EQ(read.get().error().kind(), base::ErrorKind::kEndOfStream);
}

// Several writers and one reader on each side, with pings answered by the
// reader while the writers send: every message arrives whole and in each
// writer's order (frames never interleave).
TEST(ConnConcurrencyTest, WritersAndAutomaticRepliesNeverInterleave) {
  auto [a, b] = testsupport::MakeStreamPair(4096);
  ws::Conn client(std::move(a), true);
  ws::Conn server(std::move(b), false);
  constexpr int kWriters = 4;
  constexpr int kMessages = 150;

  std::atomic<bool> stop_pinging{false};
  std::thread client_reader([&] {
    // Only pings and the final close arrive here; answering them races the writers.
    auto msg = client.Read();
    EXPECT_EQ(msg.error().kind(), base::ErrorKind::kEndOfStream);
  });
  std::thread pinger([&] {
    while (!stop_pinging) {
      if (server.Ping()) break;
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kMessages; ++i) {
        std::string text = std::to_string(w) + ":" + std::to_string(i) + ":";
        text.append(static_cast<std::size_t>((i * 97 + w * 13) % 3000), static_cast<char>('a' + w));
        ASSERT_FALSE(client.WriteText(text));
      }
    });
  }

  std::map<int, int> next;
  for (int n = 0; n < kWriters * kMessages; ++n) {
    auto msg = server.Read();
    ASSERT_TRUE(msg.ok()) << msg.error().message();
    const std::string text(msg->payload.begin(), msg->payload.end());
    const int w = std::stoi(text);
    const std::size_t second = text.find(':', 2);
    const int i = std::stoi(text.substr(text.find(':') + 1));
    EXPECT_EQ(i, next[w]++);
    const std::string tail = text.substr(second + 1);
    EXPECT_EQ(tail, std::string(static_cast<std::size_t>((i * 97 + w * 13) % 3000), static_cast<char>('a' + w)));
  }
  for (auto& t : writers) t.join();
  stop_pinging = true;
  pinger.join();

  // Closing the server's end ends the client's reader with end-of-stream.
  EXPECT_FALSE(server.Close());
  client_reader.join();
  EXPECT_FALSE(client.Close());
}

}  // namespace
