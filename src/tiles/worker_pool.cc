/*
 * Runs batches on fixed threads that share one mutex-guarded set of fields: run publishes the job,
 * bumps generation_ and waits until busy_ reaches zero, while each worker claims indices from
 * next_ up to count_ and then decrements busy_.
 */
#include "tiles/worker_pool.h"

namespace tiles {

std::size_t WorkerPool::logicalProcessors() {
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when it cannot tell.
  return n == 0 ? 1 : n;
}

WorkerPool::WorkerPool(std::size_t workers) {
  if (workers == 0) workers = logicalProcessors();
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this, i] { work(i); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::run(std::size_t count, Job job, void* context) {
  if (count == 0) return;
  std::lock_guard batch(batchMu_);
  std::unique_lock lock(mu_);
  job_ = job;
  context_ = context;
  count_ = count;
  next_ = 0;
  // Counts threads, not jobs: every worker, even one that finds no index left, must pass through
  // the batch before run returns.
  busy_ = threads_.size();
  ++generation_;
  lock.unlock();
  wake_.notify_all();
  lock.lock();
  done_.wait(lock, [this] { return busy_ == 0; });
  job_ = nullptr;
  context_ = nullptr;
}

void WorkerPool::work(std::size_t worker) {
  std::uint64_t seen = 0;
  std::unique_lock lock(mu_);
  for (;;) {
    // seen keeps a worker from running the same batch twice after a spurious wake.
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    // Take indices in order under the lock; the jobs themselves run unlocked.
    while (next_ < count_) {
      const std::size_t index = next_++;
      Job job = job_;
      void* context = context_;
      lock.unlock();
      job(context, worker, index);
      lock.lock();
    }
    if (--busy_ == 0) done_.notify_one();
  }
}

}  // namespace tiles
