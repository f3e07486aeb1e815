#pragma once
// A small RFC 6455 WebSocket connection: reads whole messages (reassembling
// fragments, answering ping and close itself) and writes single-frame
// messages. No extensions, subprotocols or compression.
//
// Threading: one task reads; any number of tasks write (every frame write
// holds `wmu_` from start to end, so frames never interleave). Close may be
// called from any task and wakes a blocked Read.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
  // Closes the stream once (no close frame); later calls succeed at once.
  base::Error Close();

  // Set by the owner after Dial and before the first Read.
  std::int64_t MaxSize = 32 << 20;
  std::chrono::nanoseconds ReadIdle{0};
  // Told of every control frame Read handles (opcode), on the reading task;
  // lets a test peer see the other side's keep-alive.
  std::function<void(int opcode)> OnControlFrame;

 private:
  base::Result<Message> readMessage();
  base::Error writeFrame(int opcode, std::span<const std::uint8_t> payload);

  std::unique_ptr<net::Stream> c_;
  BufferedReader br_;  // 64 KiB over *c_; starts with the bytes behind the upgrade response
  const bool client_;
  std::mutex wmu_;
  bool closed_ = false;  // guarded by wmu_
  // A failed Read leaves the stream in the middle of a frame; later reads
  // repeat the first error instead of parsing from there. Reader task only.
  base::Error read_err_;
};

}  // namespace ws
