#pragma once
// A real client (TCP, optionally TLS with a pin) streaming a 1920x1080 screen
// of noise to the test relay, for the stall tests and the soak: the relay
// stops reading until the client's write blocks, then drops the connection,
// and the harness measures how long the client takes to notice. The client's
// own waits run on the fake clock; the network and the drop run in real time.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/client.h"
#include "core/device_peer.h"
#include "core/fake_clock.h"
#include "core/fake_platform.h"
#include "net/stream.h"

namespace coretest {

const char* DropName(DevicePeer::Drop how);

// Knows whether a write of the client's TCP stream is in progress, and since when.
struct WriteWatch {
  std::atomic<std::int64_t> since{0};  // steady-clock ticks; 0: no write in progress
  // True while one write has been in progress for at least `d`.
  bool BlockedFor(std::chrono::milliseconds d) const;
};

// What the relay sends during the stall that the connection task must answer
// itself (a session is running, so a "request" is refused as busy).
enum class Ask {
  kNothing,
  kRequest,   // "request": "reject" busy
  kAuth,      // "auth" for an unknown session: "reject" protocol
  kSetFixed,  // "set_fixed": "fixed_result"
  kPing,      // a ping frame: pong
};
const char* AskName(Ask ask);

struct StallPlan {
  DevicePeer::Drop how = DevicePeer::Drop::kFin;
  bool ping = false;        // the keep-alive's ping queues up behind the blocked write
  bool disconnect = false;  // Disconnect runs on a thread of its own, behind the blocked write too
  Ask ask = Ask::kNothing;  // sent once the write has blocked, before the drop
  // Sends `ask` this often instead of dropping the connection: the client
  // must give the stalled connection up itself.
  int flood = 0;
};

struct StallTimes {
  double offline = -1;     // seconds from the drop until the status said offline
  double backoff = -1;     // seconds from the drop until the reconnect wait began
  double disconnect = -1;  // seconds from the drop until Disconnect returned (-1: not called)
  double dial = -1;        // seconds from the end of the reconnect wait until the next dial
  // The client's share of the time from the drop to the next dial: the wait
  // itself runs on the fake clock and takes no real time.
  double redial() const { return backoff < 0 || dial < 0 ? -1 : backoff + dial; }
  core::Duration wait{};   // the reconnect wait the client asked for
  std::string err;         // the status's error text when it went offline
  std::string failure;     // empty: every step happened within the patience
};

class StallHarness {
 public:
  // `tls`: wss with a pinned self-signed certificate; otherwise plain ws.
  explicit StallHarness(bool tls);
  ~StallHarness();

  // Starts the client (call once) and logs in on its first connection.
  bool Start();
  // Waits for the next connection (after a reconnect wait was let run out)
  // and logs in; false if it does not come within `patience`.
  bool Login(std::chrono::milliseconds patience);
  // Admits session `sid` on the current connection and waits for its first update.
  bool Admit(const std::string& sid);
  // The relay ends session `sid` ("end").
  void ServerEnd(const std::string& sid);
  // Lets the current session stream for `updates` acknowledged updates.
  bool Stream(int updates);
  // The stall and the drop: the relay stops reading (acknowledging what
  // it has read), waits until a client write blocks, optionally lets the
  // keep-alive's ping queue up behind it, calls Disconnect on a thread of
  // its own and sends a message the connection task must answer, then drops
  // the connection as the plan says. Measures the times (from the drop, or
  // from the last message of a flood); the old connection's relay side is
  // released afterwards.
  StallTimes StallAndDrop(const StallPlan& plan, std::chrono::milliseconds patience);
  StallTimes StallAndDrop(DevicePeer::Drop how, bool ping, bool disconnect, std::chrono::milliseconds patience) {
    return StallAndDrop(StallPlan{how, ping, disconnect}, patience);
  }
  // The reconnect wait that follows the next connection's end, as the table
  // says: 2 s after a connection of more than 30 s (fake time), otherwise
  // the last wait doubled while below 30 s.
  core::Duration ExpectedWait() const { return expectedWait_; }
  // Moves the fake clock (the connection then counts as that much older).
  void Advance(core::Duration d);

  core::Client& client() { return *client_; }
  core::Timing timing;
  FakeClock clock;
  FakePlatform plat{1920, 1080};

 private:
  void noteConnectionEnd();

  const bool tls_;
  std::unique_ptr<DeviceServer> server_;
  std::unique_ptr<core::Client> client_;
  std::thread runner_;
  std::shared_ptr<WriteWatch> watch_;
  std::shared_ptr<DevicePeer> peer_;
  std::size_t backoffsSeen_ = 0;
  core::TimePoint connectedAt_{};
  core::Duration lastWait_{};
  core::Duration expectedWait_{};
  std::vector<std::uint8_t> noise_[2];
  std::mutex m_;
  std::vector<core::Status> statuses_;
  std::condition_variable changed_;
};

}  // namespace coretest
