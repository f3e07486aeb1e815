// Session admission: "request" gets a fresh challenge, "auth" is judged
// against the temporary password's key and the unattended-access key, "end"
// closes the session. Wrong proofs in a row lock requests out from the fifth.
// Runs on the connection task, so every answer goes out through reply.

#include <algorithm>

#include "core/client.h"
#include "proto/credentials.h"

namespace core {

proto::Msg Client::rejectMsg(const std::string& sid, const char* reason, std::int64_t wait) {
  proto::Msg m = sessionMsg("reject", sid);
  m.Reason = reason;
  m.Wait = wait;
  return m;
}

void Client::control(const ConnPtr& conn, const proto::Msg& msg) {
  if (msg.T == "request") {
    onRequest(*conn, msg);
  } else if (msg.T == "auth") {
    onAuth(conn, msg);
  } else if (msg.T == "end") {
    onEnd(msg);
  }
}

void Client::onRequest(ws::Conn& conn, const proto::Msg& msg) {
  std::unique_lock lock(mu_);
  if (sess_) {
    lock.unlock();
    reply(conn, rejectMsg(msg.Sid, "busy"));
    return;
  }
  TimePoint now = clock_.Now();
  if (lockUntil_ > now) {
    // Whole seconds cut down, plus one: 59.4 s gives 60, 0.2 s gives 1.
    auto wait = std::chrono::duration_cast<std::chrono::seconds>(lockUntil_ - now).count() + 1;
    lock.unlock();
    reply(conn, rejectMsg(msg.Sid, "locked", wait));
    return;
  }
  std::string nonce = proto::RandomHex(16);
  pending_.clear();  // one challenge at a time
  pending_[msg.Sid] = nonce + '\0' + msg.Operator;
  lock.unlock();
  proto::Msg challenge = sessionMsg("challenge", msg.Sid);
  challenge.Nonce = nonce;
  reply(conn, challenge);
}

void Client::onAuth(const ConnPtr& conn, const proto::Msg& msg) {
  std::unique_lock lock(mu_);
  std::optional<std::string> entry;
  if (auto it = pending_.find(msg.Sid); it != pending_.end()) {
    entry = std::move(it->second);
    pending_.erase(it);  // one challenge, one attempt
  }
  if (!entry || sess_) {
    lock.unlock();
    reply(*conn, rejectMsg(msg.Sid, "protocol"));
    return;
  }
  std::size_t nul = entry->find('\0');
  std::string nonce = entry->substr(0, nul);
  std::string op = entry->substr(nul + 1);

  bool right = proto::CheckProof(tempKey_, nonce, state_.DeviceID, msg.Proof) ||
               proto::CheckProof(state_.FixedKey, nonce, state_.DeviceID, msg.Proof);
  if (!right) {
    ++failures_;
    std::int64_t wait = 0;
    if (failures_ >= 5) {
      std::int64_t steps = std::min<std::int64_t>(failures_ - 4, timing_.lockMax / timing_.lockStep);
      auto lockTime = timing_.lockStep * steps;
      lockUntil_ = clock_.Now() + lockTime;
      wait = std::chrono::duration_cast<std::chrono::seconds>(lockTime).count();
    }
    lock.unlock();
    reply(*conn, rejectMsg(msg.Sid, "password", wait));
    return;
  }

  failures_ = 0;
  auto s = std::make_shared<sess>(msg.Sid);
  sess_ = s;  // input and acks reach the session from now on
  lock.unlock();

  std::int64_t w = 0;
  std::int64_t h = 0;
  bool captured = false;
  {
    std::lock_guard capture(capMu_);
    auto frame = plat_.Capture();
    if (frame.ok()) {
      captured = true;
      w = frame->W;
      h = frame->H;
    }
  }
  if (!captured) {
    {
      std::lock_guard relock(mu_);
      if (sess_ == s) sess_.reset();
    }
    s->close();
    reply(*conn, rejectMsg(msg.Sid, "no_capture"));
    return;
  }

  {
    // Disconnect (or the end of the connection) may have taken the session
    // during the capture: then it has said "end" and set the status already.
    std::lock_guard relock(mu_);
    if (sess_ != s) return;
  }

  proto::Msg accept = sessionMsg("accept", msg.Sid);
  accept.W = w;
  accept.H = h;
  accept.Platform = plat_.Kind();
  reply(*conn, accept);
  bool current = true;
  setStatus([&](core::Status& st) {
    current = sess_ == s;  // under mu_
    if (!current) return;
    st.InSession = true;
    st.Operator = op;
  });
  if (!current) {
    // Taken while "accept" went out: its "end" may have gone first, so the
    // server hears the end once more, after the accept.
    reply(*conn, sessionMsg("end", msg.Sid));
    return;
  }
  startStream(conn, s);
}

void Client::onEnd(const proto::Msg& msg) {
  SessPtr taken;
  {
    std::lock_guard lock(mu_);
    if (sess_ && sess_->sid == msg.Sid) taken = std::exchange(sess_, nullptr);
    pending_.erase(msg.Sid);  // withdraws an unanswered challenge
  }
  if (!taken) return;
  taken->close();
  setStatus([](core::Status& st) {
    st.InSession = false;
    st.Operator.clear();
  });
}

}  // namespace core
