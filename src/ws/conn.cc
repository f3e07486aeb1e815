#include "ws/conn.h"

#include <array>
#include <deque>
#include <utility>

#include "crypto/crypto.h"

namespace ws {
namespace {

constexpr auto kWriteTimeout = std::chrono::seconds(30);
constexpr std::size_t kMaxHeader = 14;  // 2 + 8 length + 4 mask

void ApplyMask(std::span<std::uint8_t> data, const std::array<std::uint8_t, 4>& key) {
  std::uint8_t* p = data.data();
  for (std::size_t i = 0, n = data.size(); i < n; ++i) p[i] ^= key[i & 3];
}

std::uint64_t BigEndian(std::span<const std::uint8_t> bytes) {
  std::uint64_t v = 0;
  for (const std::uint8_t b : bytes) v = (v << 8) | b;
  return v;
}

}  // namespace

Conn::Conn(std::unique_ptr<net::Stream> stream, bool client, std::vector<std::uint8_t> buffered)
    : c_(std::move(stream)), br_(*c_, std::move(buffered)), client_(client) {}

Conn::~Conn() {
  if (sender_.joinable()) {
    (void)Close();  // ends the sender task, also in the middle of a write
    sender_.join();
  }
}

base::Result<Message> Conn::Read() {
  if (read_err_) return read_err_;
  auto msg = readMessage();
  if (!msg.ok()) read_err_ = msg.error();
  return msg;
}

base::Result<Message> Conn::readMessage() {
  Message msg;
  bool open = false;  // a fragmented message waits for its continuation
  for (;;) {
    // Any frame, control frames included, keeps an idle connection alive.
    if (ReadIdle > std::chrono::nanoseconds::zero()) {
      c_->SetReadDeadline(net::Clock::now() + std::chrono::duration_cast<net::Clock::duration>(ReadIdle));
    }
    if (auto err = br_.Fill(2)) return err;
    const std::uint8_t b0 = br_.Peek()[0];
    const std::uint8_t b1 = br_.Peek()[1];
    br_.Consume(2);
    if (b0 & 0x70) return base::Error("ws: reservierte Bits gesetzt");
    const bool fin = (b0 & 0x80) != 0;
    const int opcode = b0 & 0x0F;
    const bool masked = (b1 & 0x80) != 0;

    std::int64_t length = b1 & 0x7F;
    if (length == 126 || length == 127) {
      const std::size_t n = length == 126 ? 2 : 8;
      if (auto err = br_.Fill(n)) return err;
      length = static_cast<std::int64_t>(BigEndian(br_.Peek().first(n)));
      br_.Consume(n);
    }

    // Checked before anything is allocated; a control frame inside a
    // fragmented message counts together with what was gathered so far.
    const auto gathered = static_cast<std::int64_t>(msg.payload.size());
    if (length < 0 || gathered > MaxSize || length > MaxSize - gathered) {
      return base::Error("ws: Nachricht zu groß");
    }
    if (masked == client_) return base::Error("ws: falsche Maskierung");

    std::array<std::uint8_t, 4> key{};
    if (masked) {
      if (auto err = br_.ReadFull(key)) return err;
    }
    // Data frames land straight in the message; control frames apart.
    std::vector<std::uint8_t> control;
    std::span<std::uint8_t> payload;
    if (opcode <= kBinary) {
      // A message in fragments gets room for MaxSize once: growing with each
      // fragment would hold the old and the regrown buffer at once, up to
      // about three times MaxSize. A single frame gets just its length.
      if (!fin && msg.payload.capacity() < static_cast<std::uint64_t>(MaxSize)) {
        msg.payload.reserve(static_cast<std::size_t>(MaxSize));
      }
      msg.payload.resize(msg.payload.size() + static_cast<std::size_t>(length));
      payload = std::span(msg.payload).subspan(static_cast<std::size_t>(gathered));
    } else {
      control.resize(static_cast<std::size_t>(length));
      payload = control;
    }
    if (auto err = br_.ReadFull(payload)) return err;
    if (masked) ApplyMask(payload, key);

    if (opcode >= kClose && OnControlFrame) OnControlFrame(opcode);
    switch (opcode) {
      case kClose:
        answerClose();  // a failed reply changes nothing: the stream ends
        return base::Error::EndOfStream();
      case kPing:
        // A pong that cannot be sent changes nothing, unless too many
        // answers wait behind a stalled write.
        if (auto err = answer(kPong, control); err.kind() == base::ErrorKind::kTimeout) return err;
        continue;
      case kPong:
        continue;
      case kText:
      case kBinary:
        if (open) return base::Error("ws: unerwarteter Datenframe");
        open = true;
        msg.opcode = opcode;
        break;
      case kContinuation:
        if (!open) return base::Error("ws: unerwartete Fortsetzung");
        break;
      default:
        return base::Error("ws: unbekannter Opcode");
    }
    if (fin) return msg;
  }
}

base::Error Conn::WriteText(std::string_view payload) { return writeFrame(kText, crypto::AsBytes(payload)); }

base::Error Conn::WriteBinary(std::span<const std::uint8_t> payload) { return writeFrame(kBinary, payload); }

base::Error Conn::Ping() { return writeFrame(kPing, {}); }

base::Error Conn::Reply(std::string_view payload) { return answer(kText, crypto::AsBytes(payload)); }

base::Error Conn::writeFrame(int opcode, std::span<const std::uint8_t> payload) {
  // The deadline covers the wait for the turn too, so writers queued behind
  // a stalled one do not add their waits up.
  const net::Clock::time_point deadline = net::Clock::now() + kWriteTimeout;
  std::deque<Answer> answers;
  {
    std::unique_lock lock(wmu_);
    if (!turn_.wait_until(lock, deadline, [&] { return !writing_ || closed_; })) {
      return base::Error::Timeout("ws: write: i/o timeout");
    }
    if (closed_) return base::Error::Closed("use of closed network connection");
    writing_ = true;
    answers = takeAnswers();
  }
  // Answers queued before this write took the turn go out ahead of it.
  writeAnswers(std::move(answers), deadline);
  base::Error err = writeFrameLocked(opcode, payload, deadline);
  releaseTurn();
  return err;
}

std::deque<Conn::Answer> Conn::takeAnswers() {
  answerBytes_ = 0;
  return std::exchange(answers_, {});
}

void Conn::writeAnswers(std::deque<Answer> answers, net::Clock::time_point deadline) {
  for (const Answer& a : answers) {
    if (writeFrameLocked(a.opcode, a.payload, deadline)) return;
  }
}

void Conn::releaseTurn() {
  {
    std::lock_guard lock(wmu_);
    writing_ = false;
  }
  turn_.notify_all();  // the next writer, or the sender task for answers left waiting
}

base::Error Conn::answer(int opcode, std::span<const std::uint8_t> payload) {
  bool stalled = false;
  {
    std::lock_guard lock(wmu_);
    if (closed_) return base::Error::Closed("use of closed network connection");
    if (opcode == kPong) {
      // Only the newest ping needs its answer.
      for (auto it = answers_.begin(); it != answers_.end(); ++it) {
        if (it->opcode != kPong) continue;
        answerBytes_ -= it->payload.size();
        answers_.erase(it);
        break;
      }
    }
    // Behind a write in progress the answers are bounded (one always fits);
    // with the turn free the sender task is about to take them all.
    stalled = writing_ && !answers_.empty() &&
              (answers_.size() >= kMaxWaitingReplies || answerBytes_ + payload.size() > kMaxWaitingBytes);
    if (!stalled) {
      answers_.push_back(Answer{opcode, std::vector<std::uint8_t>(payload.begin(), payload.end())});
      answerBytes_ += payload.size();
      if (!sender_.joinable()) sender_ = std::thread([this] { sendAnswers(); });
    }
  }
  if (!stalled) {
    turn_.notify_all();  // the sender task, if the turn is free
    return {};
  }
  // The peer has read nothing while it asked all this: the connection is
  // given up as a stalled write would be, and closing it wakes that write.
  (void)Close();
  read_err_ = base::Error::Timeout("ws: write: i/o timeout");
  return read_err_;
}

void Conn::answerClose() {
  bool writing = false;  // the turn is ours
  {
    std::lock_guard lock(wmu_);
    if (closed_) return;
    if (writing_ || !answers_.empty()) {
      // Behind the write in progress or the answers still waiting, for the
      // sender task (the turn's release or the queue wakes it).
      answers_.push_back(Answer{kClose, {}});
      if (!sender_.joinable()) sender_ = std::thread([this] { sendAnswers(); });
    } else {
      writing_ = writing = true;
    }
  }
  if (!writing) {
    turn_.notify_all();
    return;
  }
  // Nothing else to send: the reader's last act, so it writes the small
  // reply itself, as the owner closes the connection once Read returns.
  (void)writeFrameLocked(kClose, {}, net::Clock::now() + kWriteTimeout);
  releaseTurn();
}

void Conn::sendAnswers() {
  std::unique_lock lock(wmu_);
  for (;;) {
    turn_.wait(lock, [&] { return closed_ || (!writing_ && !answers_.empty()); });
    if (closed_) return;
    writing_ = true;
    std::deque<Answer> answers = takeAnswers();
    lock.unlock();
    writeAnswers(std::move(answers), net::Clock::now() + kWriteTimeout);
    lock.lock();
    writing_ = false;
    turn_.notify_all();
  }
}

base::Error Conn::writeFrameLocked(int opcode, std::span<const std::uint8_t> payload,
                                   net::Clock::time_point deadline) {
  std::array<std::uint8_t, kMaxHeader> header{};
  std::size_t n = 0;
  header[n++] = static_cast<std::uint8_t>(0x80 | opcode);
  const std::uint8_t mask_bit = client_ ? 0x80 : 0x00;
  const std::uint64_t length = payload.size();
  if (length <= 125) {
    header[n++] = static_cast<std::uint8_t>(mask_bit | length);
  } else if (length <= 0xFFFF) {
    header[n++] = mask_bit | 126;
    header[n++] = static_cast<std::uint8_t>(length >> 8);
    header[n++] = static_cast<std::uint8_t>(length);
  } else {
    header[n++] = mask_bit | 127;
    for (int shift = 56; shift >= 0; shift -= 8) header[n++] = static_cast<std::uint8_t>(length >> shift);
  }

  // A client masks a copy; the caller's buffer stays as it is.
  std::vector<std::uint8_t> masked;
  std::span<const std::uint8_t> body = payload;
  if (client_) {
    std::array<std::uint8_t, 4> key{};
    crypto::RandomBytes(key);
    for (const std::uint8_t b : key) header[n++] = b;
    masked.assign(payload.begin(), payload.end());
    ApplyMask(masked, key);
    body = masked;
  }

  c_->SetWriteDeadline(deadline);
  const net::ConstBuffer buffers[] = {std::span(header).first(n), body};
  return c_->Write(std::span(buffers).first(body.empty() ? 1 : 2));
}

base::Error Conn::Close() {
  {
    std::lock_guard lock(wmu_);
    if (closed_) return {};
    closed_ = true;
  }
  turn_.notify_all();  // writers waiting for their turn fail now
  // Not waiting for a write in progress: closing the stream ends it.
  return c_->Close();
}

}  // namespace ws
