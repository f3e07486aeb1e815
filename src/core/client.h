#pragma once
// The device client: keeps one connection to the relay at a time, logs the
// device in, keeps the Status, dispatches the server's messages and hosts at
// most one technician session (admission in control.cc, the screen stream in
// stream.cc).
//
// Threads: Run owns the connection task; one keep-alive thread per
// connection and one stream thread per session are started and joined by the
// client itself. Password, HasFixed, Status and Disconnect may be called from
// any thread. `mu_` guards the state below it; `capMu_` serialises captures;
// the two are never held together. The status callback and Platform::Input
// are never called with `mu_` held.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "core/clock.h"
#include "records/config.h"
#include "records/platform.h"
#include "core/session.h"
#include "records/status.h"
#include "core/timing.h"
#include "proto/msg.h"
#include "ws/conn.h"

namespace core {

using SaveFunc = std::function<void(const State&)>;
using StatusFunc = std::function<void(const Status&)>;

// The URL and TLS settings that `dial` derives from the configuration.
struct DialTarget {
  std::string url;
  bool pinned = false;            // a certificate pin replaces standard verification
  std::string fingerprint;        // normalised pin (when pinned)
};

// Lower-cases and keeps only 0-9 and a-f.
std::string normFP(const std::string& fingerprint);
// Builds the URL and pin from the settings, or the settings error.
base::Result<DialTarget> dialTarget(const Config& cfg);
// The TLS check of a pinned certificate: its SHA-256 must begin with `fingerprint`.
base::Error checkPin(const std::string& fingerprint, std::span<const std::uint8_t> leafDer);

class Client {
 public:
  // Does not connect. Makes a device key (and saves the state) if there is none.
  Client(Config cfg, Platform& plat, SaveFunc save, State state, StatusFunc onSts,
         Clock& clock = SystemClock(), Timing timing = {});
  // Stops Run if running, waits until it has returned, and joins every
  // thread of the client.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Replaces how a connection is opened (tests run the client over in-memory
  // streams). Call before Run.
  using Dialer = std::function<base::Result<std::unique_ptr<ws::Conn>>()>;
  void SetDialer(Dialer dialer) { dialer_ = std::move(dialer); }

  // Connects, logs in, serves, reconnects after every failure; returns only
  // after Shutdown (the product never calls it).
  void Run();
  // Ends Run: closes the connection, ends the session, wakes the back-off wait.
  void Shutdown();

  std::string Password();
  bool HasFixed();
  core::Status Status();
  // Ends the running session, if any, and tells the server.
  void Disconnect();

 private:
  using ConnPtr = std::shared_ptr<ws::Conn>;
  using SessPtr = std::shared_ptr<sess>;

  void newPasswordLocked();
  void setStatus(const std::function<void(core::Status&)>& change);
  static base::Error send(ws::Conn& conn, const proto::Msg& msg);
  // The connection task's answers: never wait for the write turn, so the
  // task goes on reading while a write is stalled (see ws::Conn::Reply).
  static base::Error reply(ws::Conn& conn, const proto::Msg& msg);
  // A message of `type` about session `sid`, all else empty.
  static proto::Msg sessionMsg(const char* type, const std::string& sid);
  static proto::Msg rejectMsg(const std::string& sid, const char* reason, std::int64_t wait = 0);
  base::Result<std::unique_ptr<ws::Conn>> dial();
  base::Error runOnce();
  void dispatch(const ConnPtr& conn, const std::vector<std::uint8_t>& payload, base::Error& end);
  void keepAlive(ws::Conn& conn, std::mutex& m, std::condition_variable& cv, const bool& done);
  SessPtr session();

  // Admission ("request", "auth", "end").
  void control(const ConnPtr& conn, const proto::Msg& msg);
  void onRequest(ws::Conn& conn, const proto::Msg& msg);
  void onAuth(const ConnPtr& conn, const proto::Msg& msg);
  void onEnd(const proto::Msg& msg);

  // The stream task of one session.
  void stream(ConnPtr conn, SessPtr s);
  void startStream(ConnPtr conn, SessPtr s);
  void reapStreams();  // joins finished stream threads; streamsMu_ held
  void joinStreams();

  const Config cfg_;
  Platform& plat_;
  const SaveFunc save_;
  const StatusFunc onSts_;
  Clock& clock_;
  const Timing timing_;
  Dialer dialer_;

  std::mutex capMu_;

  std::mutex mu_;
  State state_;
  std::string tempPw_;
  std::string tempKey_;
  core::Status status_;
  ConnPtr conn_;       // the logged-in connection
  ConnPtr dialed_;     // the connection being served (closed by Shutdown)
  SessPtr sess_;
  std::map<std::string, std::string> pending_;  // sid -> nonce NUL operator
  std::int64_t failures_ = 0;
  TimePoint lockUntil_{};
  bool shutdown_ = false;
  std::condition_variable wake_;  // back-off wait, woken by Shutdown
  bool running_ = false;              // Run has started and not yet returned
  std::condition_variable runEnded_;  // Run returned

  struct StreamTask {
    std::thread thread;
    std::atomic<bool> finished{false};
  };
  std::mutex streamsMu_;
  std::vector<std::unique_ptr<StreamTask>> streams_;
};

}  // namespace core
