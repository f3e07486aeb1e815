/*
 * Runs posted jobs in order on one thread that starts with the first Post. Post queues under the
 * mutex and wakes the loop, which runs each job with the mutex released. running_ covers the time
 * from taking a job to finishing it, so Busy stays true throughout.
 */
#include "ui/off_thread.h"

namespace ui {

OffThread::~OffThread() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    // Queued jobs are dropped, and only a job that is already running is waited for by the join.
    jobs_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void OffThread::Post(Job job, Job done) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    jobs_.emplace_back(std::move(job), std::move(done));
    // The thread is started under the lock, so two concurrent first Posts cannot both start one.
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  }
  wake_.notify_one();
}

bool OffThread::Busy() {
  std::lock_guard<std::mutex> lock(mu_);
  return running_ || !jobs_.empty();
}

void OffThread::loop() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (stop_) return;
    auto [job, done] = std::move(jobs_.front());
    jobs_.pop_front();
    // running_ is set before the unlock, so Busy never sees an empty queue with the job not yet
    // marked as running.
    running_ = true;
    lock.unlock();
    if (job) job();
    lock.lock();
    running_ = false;
    lock.unlock();
    // After the job counts as finished, so a refresh it triggers sees Busy false.
    if (done) done();
    lock.lock();
  }
}

}  // namespace ui
