// The stream task of one session: about sixteen captures a second, the
// changed 64x64 cells sent as JPEG tiles, at most two updates unacknowledged.

#include <optional>

#include "core/client.h"
#include "core/log_hook.h"
#include "tiles/diff.h"
#include "tiles/previous_frame.h"
#include "tiles/update_message.h"

namespace core {

void Client::startStream(ConnPtr conn, SessPtr s) {
  std::lock_guard lock(streamsMu_);
  reapStreams();
  auto task = std::make_unique<StreamTask>();
  StreamTask* t = task.get();
  t->thread = std::thread([this, conn = std::move(conn), s = std::move(s), t]() mutable {
    stream(std::move(conn), std::move(s));
    t->finished.store(true);
  });
  streams_.push_back(std::move(task));
}

void Client::reapStreams() {
  for (auto it = streams_.begin(); it != streams_.end();) {
    if ((*it)->finished.load()) {
      (*it)->thread.join();
      it = streams_.erase(it);
    } else {
      ++it;
    }
  }
}

void Client::joinStreams() {
  std::vector<std::unique_ptr<StreamTask>> tasks;
  {
    std::lock_guard lock(streamsMu_);
    tasks.swap(streams_);
  }
  for (auto& t : tasks) t->thread.join();
}

void Client::stream(ConnPtr conn, SessPtr s) {
  Logf("stream: Sitzung %s gestartet", s->sid);
  std::string reason = "unbekannt";

  // The closing step runs on every way out, with the reason set last.
  struct Closing {
    Client& self;
    ws::Conn& conn;
    const SessPtr& s;
    const std::string& reason;
    ~Closing() {
      Logf("stream: Sitzung %s beendet (%s)", s->sid, reason);
      bool current = false;
      {
        std::lock_guard lock(self.mu_);
        if (self.sess_ == s) {
          self.sess_.reset();
          current = true;
        }
      }
      if (!current) return;  // whoever took the session closed it and set the status
      s->close();
      send(conn, sessionMsg("end", s->sid));
      self.setStatus([](core::Status& st) {
        st.InSession = false;
        st.Operator.clear();
      });
    }
  } closing{*this, *conn, s, reason};

  int inFlight = 0;
  std::int64_t lastW = 0;
  std::int64_t lastH = 0;
  tiles::PreviousFrame previous;
  std::vector<tiles::Rect> rects;
  std::vector<std::int64_t> firstColourRows;  // per tile, from the copy into `previous`
  std::vector<std::uint8_t> update;

  for (;;) {
    if (s->stopped()) {
      reason = "vom Techniker/Server beendet (stop)";
      return;
    }
    while (inFlight >= 2) {
      // Each pass waits afresh; a silent server is taken to have received everything.
      switch (s->waitAck(clock_, clock_.Now() + timing_.ackWait)) {
        case sess::Wake::kStop:
          reason = "stop während Flusskontrolle";
          return;
        case sess::Wake::kAck:
          --inFlight;
          break;
        case sess::Wake::kTimeout:
          inFlight = 0;
          break;
      }
    }
    while (s->takeAck()) {
      if (inFlight > 0) --inFlight;
    }

    TimePoint start = clock_.Now();
    bool captured = false;
    bool built = false;
    {
      std::lock_guard capture(capMu_);
      auto frame = plat_.Capture();
      if (frame.ok()) {
        captured = true;
        if (frame->W != lastW || frame->H != lastH) {
          if (lastW != 0) {
            proto::Msg screen = sessionMsg("screen", s->sid);
            screen.W = frame->W;
            screen.H = frame->H;
            send(*conn, screen);
          }
          lastW = frame->W;
          lastH = frame->H;
          previous.reset();
        }
        if (s->refresh.exchange(false)) previous.reset();
        tiles::diff(previous.bytes(), *frame, rects);
        if (!rects.empty()) {
          // Copy first: the copy reads the changed pixels anyway and notes
          // which tiles are grey on the way, for the encoders' chroma choice.
          previous.copyFrom(*frame, rects, &firstColourRows);
          auto message = tiles::buildMessage(*frame, rects, s->quality.load(), firstColourRows);
          if (message.ok()) {
            update = std::move(message).value();
            built = true;
          } else {
            previous.reset();  // nothing was sent: the next update carries the whole screen
            captured = false;  // a frame that cannot be encoded counts as a failed capture
          }
        }
      }
    }
    if (!captured) {
      // Keep trying quietly; a pending refresh stays set for the next capture.
      s->sleepUntil(clock_, clock_.Now() + timing_.captureRetry);
      continue;
    }
    if (built) {
      if (conn->WriteBinary(update)) {
        reason = "Schreibfehler zum Server";
        return;
      }
      ++inFlight;
    }
    s->sleepUntil(clock_, start + timing_.cycle);
  }
}

}  // namespace core
