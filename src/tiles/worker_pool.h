#pragma once
// A fixed set of worker threads that run batches of numbered jobs. Threads
// are made once, in the constructor, and joined in the destructor; no thread
// is made per job.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tiles {

class WorkerPool {
 public:
  // job(context, worker, index); `worker` is the running thread's number
  // (0 to size() - 1), so callers can keep per-worker state without locks.
  // Must not throw.
  using Job = void (*)(void* context, std::size_t worker, std::size_t index);

  // `workers` threads; 0 means one per logical processor.
  explicit WorkerPool(std::size_t workers = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  std::size_t size() const { return threads_.size(); }

  // Runs job for every index from 0 to count - 1 and returns when all have
  // returned. Indices are handed out in increasing order and at most size()
  // jobs run at once. Batches from several callers run one after another;
  // a job must not call run on its own pool.
  void run(std::size_t count, Job job, void* context);

  // The same with a callable taking (worker, index).
  template <typename F>
  void run(std::size_t count, F& f) {
    run(count, [](void* c, std::size_t w, std::size_t i) { (*static_cast<F*>(c))(w, i); }, &f);
  }

  // One per logical processor, at least 1.
  static std::size_t logicalProcessors();

 private:
  void work(std::size_t worker);

  std::mutex batchMu_;  // one batch at a time
  std::mutex mu_;       // guards everything below
  std::condition_variable wake_;
  std::condition_variable done_;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
  Job job_ = nullptr;
  void* context_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::size_t busy_ = 0;  // workers not yet through the current batch
  std::vector<std::thread> threads_;
};

}  // namespace tiles
