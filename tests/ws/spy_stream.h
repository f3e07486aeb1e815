#pragma once
// A net::Stream decorator that records deadlines and Close calls, for tests
// that check what a connection does to its stream.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "net/stream.h"

namespace wstest {

struct StreamLog {
  std::mutex mu;
  std::vector<net::Deadline> read_deadlines;   // guarded by mu
  std::vector<net::Deadline> write_deadlines;  // guarded by mu
  std::atomic<int> closes{0};
  std::atomic<int> writes{0};
};

class SpyStream final : public net::Stream {
 public:
  SpyStream(std::unique_ptr<net::Stream> inner, std::shared_ptr<StreamLog> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}

  base::Result<std::size_t> Read(std::span<std::uint8_t> out) override { return inner_->Read(out); }
  base::Error Write(std::span<const net::ConstBuffer> buffers) override {
    ++log_->writes;
    return inner_->Write(buffers);
  }
  void SetReadDeadline(net::Deadline deadline) override {
    {
      std::lock_guard lock(log_->mu);
      log_->read_deadlines.push_back(deadline);
    }
    inner_->SetReadDeadline(deadline);
  }
  void SetWriteDeadline(net::Deadline deadline) override {
    {
      std::lock_guard lock(log_->mu);
      log_->write_deadlines.push_back(deadline);
    }
    inner_->SetWriteDeadline(deadline);
  }
  base::Error Close() override {
    ++log_->closes;
    return inner_->Close();
  }

 private:
  std::unique_ptr<net::Stream> inner_;
  std::shared_ptr<StreamLog> log_;
};

}  // namespace wstest
