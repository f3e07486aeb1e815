#pragma once
// A small RFC 6455 WebSocket connection: reads whole messages (reassembling
// fragments, answering ping and close itself) and writes single-frame
// messages. No extensions, subprotocols or compression.
//
// Threading: one task reads; any number of tasks write, one frame at a time
// (a writer takes the write turn for the whole frame, so frames never
// interleave). Each write, its wait for the turn included, ends within the
// 30-s write deadline. Close may be called from any task: it does not wait
// for a write in progress but closes the stream under it, which wakes a
// blocked Read or Write, and every writer still waiting for its turn fails at
// once.
//
// The reader never waits for the write turn, so it sees the peer's end even
// while a write is stalled: its answers (the pong, the close reply and what
// Reply sends) wait in a queue and go out in order right behind the write in
// progress, ahead of every frame whose write begins later. Whoever takes the
// turn next sends them first; when the turn is free, a small task of the
// connection's own sends them, so the reader never blocks on a full socket
// (only a close reply with nothing ahead of it and the turn free, the
// reader's last act, is written by the reader itself). Too many answers
// waiting behind a stalled write give the connection up as stalled.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "net/dial.h"
#include "net/stream.h"
#include "ws/buffered_reader.h"

namespace ws {

enum Opcode : int {
  kContinuation = 0,
  kText = 1,
  kBinary = 2,
  kClose = 8,
  kPing = 9,
  kPong = 10,
};

struct Message {
  int opcode = 0;  // kText or kBinary
  std::vector<std::uint8_t> payload;
};

class Conn {
 public:
  // Opens a ws:// or wss:// URL and performs the upgrade within `timeout`.
  // `tls` may be null (defaults: standard verification, server name from the URL).
  static base::Result<std::unique_ptr<Conn>> Dial(std::string_view url, const net::TlsConfig* tls,
                                                  std::chrono::milliseconds timeout);

  // Wraps an already upgraded stream. `buffered` holds bytes read past the
  // upgrade response. `client` selects the masking rules (true: we mask what we
  // send and refuse masked frames).
  Conn(std::unique_ptr<net::Stream> stream, bool client, std::vector<std::uint8_t> buffered = {});
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Blocks until one whole text or binary message has arrived; answers ping
  // (pong with the same payload) and close (empty close, then kEndOfStream)
  // by itself. After any error the connection cannot be read any more.
  base::Result<Message> Read();
  // Each write sends one unfragmented frame; after Close they fail with kClosed.
  base::Error WriteText(std::string_view payload);
  base::Error WriteBinary(std::span<const std::uint8_t> payload);
  base::Error Ping();
  // For the reading task only, between its Reads: sends one text frame as an
  // answer, without waiting for the write turn (see above). Fails without
  // sending after Close, and with the write timeout when kMaxWaitingReplies
  // answers (or kMaxWaitingBytes) already wait behind the write in progress:
  // the connection is then closed as a stalled one and Read fails with that
  // error.
  base::Error Reply(std::string_view payload);
  // Closes the stream once (no close frame); later calls succeed at once.
  base::Error Close();

  static constexpr std::size_t kMaxWaitingReplies = 64;
  static constexpr std::size_t kMaxWaitingBytes = 1 << 20;

  // Set by the owner after Dial and before the first Read.
  std::int64_t MaxSize = 32 << 20;
  std::chrono::nanoseconds ReadIdle{0};
  // Told of every control frame Read handles (opcode), on the reading task;
  // lets a test peer see the other side's keep-alive.
  std::function<void(int opcode)> OnControlFrame;

 private:
  struct Answer {
    int opcode;
    std::vector<std::uint8_t> payload;
  };

  base::Result<Message> readMessage();
  base::Error writeFrame(int opcode, std::span<const std::uint8_t> payload);
  // Writes one frame; the caller holds the write turn.
  base::Error writeFrameLocked(int opcode, std::span<const std::uint8_t> payload, net::Clock::time_point deadline);
  // Takes the waiting answers; wmu_ held.
  std::deque<Answer> takeAnswers();
  // Writes answers taken by the holder of the write turn; a failure ends the
  // batch (the stream is then in the middle of a frame) and is not reported.
  void writeAnswers(std::deque<Answer> answers, net::Clock::time_point deadline);
  void releaseTurn();
  // Queues an answer of the reader (see the threading note); fails as Reply says.
  base::Error answer(int opcode, std::span<const std::uint8_t> payload);
  // Sends the close reply: at once if the turn is free and nothing waits,
  // else queued behind the waiting answers.
  void answerClose();
  // The connection's own task: sends waiting answers whenever the turn is free.
  void sendAnswers();

  std::unique_ptr<net::Stream> c_;
  BufferedReader br_;  // 64 KiB over *c_; starts with the bytes behind the upgrade response
  const bool client_;
  std::mutex wmu_;  // guards the fields below up to sender_; held briefly, never across a write
  std::condition_variable turn_;  // the write turn came free, an answer is waiting, or Close
  bool writing_ = false;          // a writer holds the write turn
  bool closed_ = false;
  // Answers owed to the peer by the reader, in the order they are sent; at
  // most one pong (to the newest ping).
  std::deque<Answer> answers_;
  std::size_t answerBytes_ = 0;
  std::thread sender_;  // runs sendAnswers; started with the first answer
  // A failed Read leaves the stream in the middle of a frame; later reads
  // repeat the first error instead of parsing from there. Reader task only.
  base::Error read_err_;
};

}  // namespace ws
