/*
 * Provides an in-memory, connected pair of net::Stream ends for tests. Both ends share one
 * PairState under a single mutex: each end reads its own queue and writes into its peer's, a
 * bounded capacity makes writers block until the reader drains, and one condition variable is
 * notified on every change so blocked reads and writes re-check closes and deadlines. Close marks
 * only the calling end, which the peer then sees as end of stream or a broken pipe.
 */
#include "support/memory_stream.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace testsupport {
namespace {

// Everything both ends share, under one lock: two byte queues (queue i is
// read by end i) and each end's flags and deadlines.
struct PairState {
  explicit PairState(std::size_t capacity) : capacity(capacity) {}

  const std::size_t capacity;
  std::mutex mu;
  std::condition_variable changed;  // any state change; waiters re-check
  std::array<std::deque<std::uint8_t>, 2> queue;
  std::array<bool, 2> closed{false, false};
  std::array<net::Deadline, 2> read_deadline;
  std::array<net::Deadline, 2> write_deadline;
};

// An unset deadline never passes.
bool Passed(const net::Deadline& deadline) { return deadline && net::Clock::now() >= *deadline; }

// Waits for a change or until `deadline`; the caller re-checks its condition.
void WaitForChange(PairState& s, std::unique_lock<std::mutex>& lock, const net::Deadline& deadline) {
  // Callers loop and re-check their condition, so spurious or unrelated wakeups are harmless.
  if (deadline) {
    s.changed.wait_until(lock, *deadline);
  } else {
    s.changed.wait(lock);
  }
}

class MemoryStream final : public net::Stream {
 public:
  MemoryStream(std::shared_ptr<PairState> state, int end) : s_(std::move(state)), me_(end), peer_(1 - end) {}
  ~MemoryStream() override { Close(); }

  base::Result<std::size_t> Read(std::span<std::uint8_t> out) override {
    std::unique_lock lock(s_->mu);
    for (;;) {
      if (s_->closed[me_]) return base::Error::Closed("read memory: use of closed network connection");
      if (Passed(s_->read_deadline[me_])) return base::Error::Timeout("read memory: i/o timeout");
      auto& in = s_->queue[me_];
      // An empty buffer returns zero only after the close and deadline checks, so it still reports
      // those.
      if (out.empty()) return std::size_t{0};
      if (!in.empty()) {
        const std::size_t n = std::min(out.size(), in.size());
        std::copy_n(in.begin(), n, out.begin());
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n));
        s_->changed.notify_all();  // room for a blocked writer
        return n;
      }
      // Buffered data is drained before end of stream: with five bytes queued and the peer closed,
      // reads of three return 3, then 2, then EndOfStream.
      if (s_->closed[peer_]) return base::Error::EndOfStream();
      WaitForChange(*s_, lock, s_->read_deadline[me_]);
    }
  }

  base::Error Write(std::span<const net::ConstBuffer> buffers) override {
    std::unique_lock lock(s_->mu);
    for (const net::ConstBuffer& buffer : buffers) {
      std::size_t done = 0;
      // Checked once even for an empty buffer, so a write after Close fails.
      do {
        if (s_->closed[me_]) return base::Error::Closed("write memory: use of closed network connection");
        if (Passed(s_->write_deadline[me_])) return base::Error::Timeout("write memory: i/o timeout");
        if (s_->closed[peer_]) return base::Error("write memory: broken pipe");
        auto& out = s_->queue[peer_];
        // The min keeps the subtraction from wrapping; with capacity 4 and 4 bytes queued, room is
        // 0 and the writer waits.
        const std::size_t room = s_->capacity - std::min(s_->capacity, out.size());
        if (room == 0) {
          WaitForChange(*s_, lock, s_->write_deadline[me_]);
          continue;
        }
        // A buffer larger than the room goes in pieces as the reader drains, so a reader can see
        // part of a write before Write returns.
        const std::size_t n = std::min(room, buffer.size() - done);
        out.insert(out.end(), buffer.begin() + static_cast<std::ptrdiff_t>(done),
                   buffer.begin() + static_cast<std::ptrdiff_t>(done + n));
        done += n;
        s_->changed.notify_all();
      } while (done < buffer.size());
    }
    return {};
  }

  void SetReadDeadline(net::Deadline deadline) override {
    std::lock_guard lock(s_->mu);
    s_->read_deadline[me_] = deadline;
    // Waking waiters lets a call already blocked notice the new deadline.
    s_->changed.notify_all();
  }

  void SetWriteDeadline(net::Deadline deadline) override {
    std::lock_guard lock(s_->mu);
    s_->write_deadline[me_] = deadline;
    s_->changed.notify_all();
  }

  base::Error Close() override {
    std::lock_guard lock(s_->mu);
    // Closing twice is harmless; the destructor also calls this, so dropping an end wakes a peer
    // blocked on it.
    s_->closed[me_] = true;
    s_->changed.notify_all();
    return {};
  }

 private:
  const std::shared_ptr<PairState> s_;
  const int me_;
  const int peer_;
};

}  // namespace

std::pair<std::unique_ptr<net::Stream>, std::unique_ptr<net::Stream>> MakeStreamPair(std::size_t capacity) {
  // A capacity of 0 becomes 1, since room would otherwise stay 0 and every nonempty write would
  // wait forever; the shared state lives until both ends are destroyed.
  auto state = std::make_shared<PairState>(std::max<std::size_t>(capacity, 1));
  return {std::make_unique<MemoryStream>(state, 0), std::make_unique<MemoryStream>(state, 1)};
}

}  // namespace testsupport
