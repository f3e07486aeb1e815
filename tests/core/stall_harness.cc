/*
 * Drives a real client against the test relay to time how it handles a stalled and then dropped
 * connection. Every TCP stream the client dials is wrapped so that a shared WriteWatch notes when
 * a write starts. StallAndDrop stops the relay reading until a write has been blocked for a
 * second, queues a ping, Disconnect and a message behind it, and drops the connection. It then
 * measures in real seconds the offline status, the start of the reconnect wait on the fake clock,
 * Disconnect's return and the next login. Statuses from the client's callback are shared under m_
 * and signalled through changed_.
 */
#include "core/stall_harness.h"

#include <algorithm>

#include "net/dial.h"
#include "proto/credentials.h"
#include "support/test_cert.h"
#include "ws/transport.h"

namespace coretest {
namespace {

using namespace std::chrono_literals;
using RealClock = std::chrono::steady_clock;

double SecondsSince(RealClock::time_point start) {
  return std::chrono::duration<double>(RealClock::now() - start).count();
}

// Forwards to the client's TCP stream and notes when a write is in progress.
class WatchedStream final : public net::Stream {
 public:
  WatchedStream(std::unique_ptr<net::Stream> inner, std::shared_ptr<WriteWatch> watch)
      : inner_(std::move(inner)), watch_(std::move(watch)) {}
  base::Result<std::size_t> Read(std::span<std::uint8_t> out) override { return inner_->Read(out); }
  base::Error Write(std::span<const net::ConstBuffer> buffers) override {
    // The start time stays stored for as long as the inner write is blocked; BlockedFor reads it
    // from another thread, and zero again means no write is in progress.
    watch_->since.store(RealClock::now().time_since_epoch().count());
    base::Error err = inner_->Write(buffers);
    watch_->since.store(0);
    return err;
  }
  void SetReadDeadline(net::Deadline deadline) override { inner_->SetReadDeadline(deadline); }
  void SetWriteDeadline(net::Deadline deadline) override { inner_->SetWriteDeadline(deadline); }
  base::Error Close() override { return inner_->Close(); }

 private:
  const std::unique_ptr<net::Stream> inner_;
  const std::shared_ptr<WriteWatch> watch_;
};

// Fills `size` bytes from a xorshift state that the seed starts. Each step spreads the state's
// eight bytes low byte first, and the last step writes fewer when `size` is not a multiple of 8.
std::vector<std::uint8_t> Noise(std::size_t size, std::uint64_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (std::size_t k = 0; k < 8 && i + k < size; ++k) bytes[i + k] = static_cast<std::uint8_t>(x >> (8 * k));
  }
  return bytes;
}

}  // namespace

const char* DropName(DevicePeer::Drop how) {
  switch (how) {
    case DevicePeer::Drop::kFin: return "FIN";
    case DevicePeer::Drop::kReset: return "RST";
    case DevicePeer::Drop::kTlsClose: return "TLS close";
    case DevicePeer::Drop::kWsClose: return "WebSocket close";
    case DevicePeer::Drop::kHalfFrameFin: return "half frame + FIN";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

const char* AskName(Ask ask) {
  switch (ask) {
    case Ask::kNothing: return "nothing";
    case Ask::kRequest: return "request";
    case Ask::kAuth: return "auth";
    case Ask::kSetFixed: return "set_fixed";
    case Ask::kPing: return "ping";
  }
  return "?";
}

// Reads `since` once, so a write that ends meanwhile is judged by the start it had. For example, a
// write begun 1.2 s ago gives true for 1 s.
bool WriteWatch::BlockedFor(std::chrono::milliseconds d) const {
  const std::int64_t start = since.load();
  if (start == 0) return false;
  return RealClock::now() - RealClock::time_point(RealClock::duration(start)) >= d;
}

StallHarness::StallHarness(bool tls) : tls_(tls), watch_(std::make_shared<WriteWatch>()) {
  // With no pause between cycles, captures wait only for the relay's acks.
  timing.cycle = std::chrono::milliseconds(0);  // capture as fast as acks allow
  timing.readIdle = std::chrono::seconds(120);  // real time; never the reason here
  noise_[0] = Noise(1920 * 1080 * 4, 1);
  noise_[1] = Noise(1920 * 1080 * 4, 2);
  // Capture n gets noise_[n % 2], so the picture alternates between two noise screens and each
  // capture differs from the one before.
  plat.Animate([this](std::vector<std::uint8_t>& px, std::int64_t, std::int64_t, int n) { px = noise_[n % 2]; });
  std::optional<testsupport::TestCertificate> cert;
  if (tls_) cert = testsupport::MakeSelfSignedCertificate("localhost");
  server_ = std::make_unique<DeviceServer>(cert);
}

StallHarness::~StallHarness() {
  // Shutdown must come before the join so that Run returns; the server goes last, after the client
  // is gone.
  if (client_) {
    client_->Shutdown();
    runner_.join();
    client_.reset();
  }
  server_.reset();
}

// Must run once: it creates the client and starts its runner thread.
bool StallHarness::Start() {
  core::Config cfg{"", "", "E-1"};
  client_ = std::make_unique<core::Client>(
      cfg, plat, [](const core::State&) {}, core::State{},
      [this](const core::Status& st) {
        {
          std::lock_guard lock(m_);
          statuses_.push_back(st);
        }
        changed_.notify_all();
      },
      clock, timing);

  net::TlsConfig tlsConfig;
  if (tls_) {
    tlsConfig.server_name = "localhost";
    tlsConfig.verify_leaf = [fp = server_->Certificate()->sha256_hex](net::ConstBuffer der) {
      return core::checkPin(fp, der);
    };
  }
  // Each dial, the first and every reconnect, wraps a fresh TCP stream in a WatchedStream on the
  // same watch_, so the harness sees writes of whichever connection is current.
  client_->SetDialer([this, tlsConfig, url = server_->Url("/ws/device")]() {
    ws::Transport transport;
    transport.dial_tcp = [watch = watch_](const std::string& host, std::uint16_t port,
                                          std::chrono::milliseconds timeout)
        -> base::Result<std::unique_ptr<net::Stream>> {
      auto tcp = net::DialTcp(host, port, timeout);
      if (!tcp.ok()) return tcp.error();
      return std::unique_ptr<net::Stream>(std::make_unique<WatchedStream>(std::move(*tcp), watch));
    };
    transport.client_tls = net::ClientTls;
    return ws::DialOver(transport, url, tls_ ? &tlsConfig : nullptr, timing.dialTimeout);
  });
  connectedAt_ = clock.Now();
  // A zero last wait makes noteConnectionEnd expect firstRetry.
  lastWait_ = core::Duration::zero();
  runner_ = std::thread([this] { client_->Run(); });
  return Login(10s);
}

bool StallHarness::Login(std::chrono::milliseconds patience) {
  peer_ = server_->Accept(patience);
  if (!peer_) return false;
  auto hello = peer_->NextMsg(patience);
  if (!hello || hello->T != "hello") return false;
  std::size_t seen;
  {
    std::lock_guard lock(m_);
    // Only a status that arrives after the welcome counts, so the count is taken before sending
    // it.
    seen = statuses_.size();
  }
  peer_->Send(R"({"t":"welcome","id":"D-100"})");
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, patience, [&] { return statuses_.size() > seen && statuses_.back().Connected; });
}

bool StallHarness::Admit(const std::string& sid) {
  // The "end" of a session the client ended itself may still be waiting.
  auto reply = [&]() -> std::optional<proto::Msg> {
    for (;;) {
      auto msg = peer_->NextMsg(10s);
      if (!msg || msg->T != "end") return msg;
    }
  };
  peer_->Send(R"({"t":"request","sid":")" + sid + R"(","operator":"Techniker A"})");
  auto challenge = reply();
  if (!challenge || challenge->T != "challenge") return false;
  std::string proof = proto::Proof(proto::PasswordKey(client_->Password()), challenge->Nonce, "D-100");
  peer_->Send(R"({"t":"auth","sid":")" + sid + R"(","proof":")" + proof + R"("})");
  auto accept = reply();
  if (!accept || accept->T != "accept") return false;
  // The session counts as admitted once its first update arrives and is acked.
  return Stream(1);
}

bool StallHarness::Stream(int updates) {
  for (int i = 0; i < updates; ++i) {
    // Each update is acked before the next is awaited; false if one does not come within 20 s.
    if (!peer_->NextBinary(20s)) return false;
    peer_->Send(R"({"t":"ack"})");
  }
  return true;
}

void StallHarness::ServerEnd(const std::string& sid) {
  peer_->Send(R"({"t":"end","sid":")" + sid + R"("})");
}

void StallHarness::Advance(core::Duration d) { clock.Advance(d); }

// Models the client's backoff table in the harness. Zero gives firstRetry. A last wait of 4 s
// below retryDoubleBelow gives 8 s, while one not below it repeats. A connection older than
// stableConnection on the fake clock always gives firstRetry.
void StallHarness::noteConnectionEnd() {
  core::Duration wait = lastWait_ == core::Duration::zero() ? timing.firstRetry : lastWait_;
  if (lastWait_ != core::Duration::zero() && lastWait_ < timing.retryDoubleBelow) wait = lastWait_ * 2;
  if (clock.Now() - connectedAt_ > timing.stableConnection) wait = timing.firstRetry;
  expectedWait_ = wait;
}

StallTimes StallHarness::StallAndDrop(const StallPlan& plan, std::chrono::milliseconds patience) {
  StallTimes t;
  auto fail = [&](const std::string& what) {
    // Keeps only the first failure, the step where the run went out of step.
    if (t.failure.empty()) t.failure = what;
  };

  // The relay stops reading but keeps acknowledging, so the stream goes on
  // writing updates until one no longer fits into the socket buffers.
  peer_->Stall();
  std::atomic<bool> acking{true};
  // Acks every 20 ms so the client goes on writing updates while the relay no longer reads them.
  std::thread acker([&] {
    while (acking.load()) {
      peer_->Send(R"({"t":"ack"})");
      std::this_thread::sleep_for(20ms);
    }
  });
  const auto giveUp = RealClock::now() + patience;
  while (!watch_->BlockedFor(1s) && RealClock::now() < giveUp) std::this_thread::sleep_for(10ms);
  acking.store(false);
  acker.join();
  if (!watch_->BlockedFor(1s)) fail("no write of the client blocked");

  // The keep-alive's ping and the user's disconnect queue up behind the blocked write.
  if (plan.ping) clock.Advance(timing.pingEvery);
  // Real-clock ticks at which Disconnect returned; 0 means it has not returned yet.
  std::atomic<std::int64_t> disconnected{0};
  std::thread disconnecter;
  if (plan.disconnect) {
    disconnecter = std::thread([&] {
      client_->Disconnect();
      disconnected.store(RealClock::now().time_since_epoch().count());
    });
  }
  // Gives the ping and Disconnect time to queue up behind the blocked write.
  std::this_thread::sleep_for(200ms);

  // The expected wait is taken now, from the fake age of the connection that is about to end.
  noteConnectionEnd();
  const auto runner = runner_.get_id();
  // Counts only the runner thread's fake-clock waits; the first one after this count is taken as
  // the reconnect wait.
  const std::size_t waitsBefore = clock.WaitsOf(runner).size();
  std::size_t statusesBefore;
  {
    std::lock_guard lock(m_);
    statusesBefore = statuses_.size();
  }

  // Something the connection task answers itself, while the write is still
  // blocked; a flood of it ends the connection without a drop.
  auto dropped = RealClock::now();
  // With no flood the ask is sent once; kNothing sends nothing. Timing starts before the first
  // message of a flood.
  for (int i = 0; i < std::max(1, plan.flood); ++i) {
    const std::string n = std::to_string(i);
    switch (plan.ask) {
      case Ask::kNothing:
        break;
      case Ask::kRequest:
        peer_->Send(R"({"t":"request","sid":"x)" + n + R"(","operator":"Techniker B"})");
        break;
      case Ask::kAuth:
        peer_->Send(R"({"t":"auth","sid":"unknown)" + n + R"(","proof":"00"})");
        break;
      case Ask::kSetFixed:
        peer_->Send(R"({"t":"set_fixed","key":"","nonce":"n)" + n + R"("})");
        break;
      case Ask::kPing:
        peer_->SendPing();
        break;
    }
  }
  if (plan.flood == 0) {
    // Long enough for the client to read it and start on its answer.
    if (plan.ask != Ask::kNothing) std::this_thread::sleep_for(200ms);
    dropped = RealClock::now();
    // Without a flood the drop happens here, and timing restarts just before it.
    peer_->DropConnection(plan.how);
  }

  {
    std::unique_lock lock(m_);
    const bool offline = changed_.wait_for(lock, patience, [&] {
      // Only statuses after statusesBefore count, and the first offline one supplies the error
      // text.
      for (std::size_t i = statusesBefore; i < statuses_.size(); ++i) {
        if (!statuses_[i].Connected) {
          t.err = statuses_[i].Err;
          return true;
        }
      }
      return false;
    });
    if (offline) {
      t.offline = SecondsSince(dropped);
    } else {
      fail("status never went offline");
    }
  }

  const auto waitGiveUp = RealClock::now() + patience;
  while (clock.WaitsOf(runner).size() <= waitsBefore && RealClock::now() < waitGiveUp) {
    std::this_thread::sleep_for(1ms);
  }
  auto waits = clock.WaitsOf(runner);
  if (waits.size() > waitsBefore) {
    t.backoff = SecondsSince(dropped);
    // FakeClock records deadline minus now, so this is the wait the client asked for.
    t.wait = waits[waitsBefore];
  } else {
    fail("no reconnect wait began");
  }

  if (plan.disconnect) {
    while (disconnected.load() == 0 && RealClock::now() < waitGiveUp + patience) std::this_thread::sleep_for(1ms);
    if (const std::int64_t done = disconnected.load()) {
      t.disconnect = std::chrono::duration<double>(RealClock::time_point(RealClock::duration(done)) - dropped).count();
    } else {
      fail("Disconnect did not return");
    }
  }

  if (t.wait > core::Duration::zero()) {
    if (t.wait != expectedWait_) fail("reconnect wait differs from the table");
    // Nothing is dialled before the wait has run out on the client's clock.
    clock.Advance(t.wait - std::chrono::milliseconds(1));
    std::this_thread::sleep_for(100ms);
    if (auto early = server_->Accept(0ms)) {
      fail("dialled before the reconnect wait ran out");
      early->Release();
    }
    lastWait_ = t.wait;
  }
  auto old = peer_;
  const auto waited = RealClock::now();
  // The final millisecond lets the wait run out, and the new connection's age starts here.
  clock.Advance(std::chrono::milliseconds(1));
  connectedAt_ = clock.Now();
  // No login is tried when no reconnect wait was seen.
  bool loggedIn = t.wait > core::Duration::zero() && Login(patience);
  if (loggedIn) {
    t.dial = SecondsSince(waited);
  } else {
    fail("no new connection after the wait");
  }
  old->Release();
  // The disconnecter thread refers to locals of this call, so it is joined before returning.
  if (disconnecter.joinable()) disconnecter.join();
  return t;
}

}  // namespace coretest
