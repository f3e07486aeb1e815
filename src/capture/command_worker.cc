#include "capture/command_worker.h"

#include <exception>
#include <string>
#include <utility>

namespace capture {

struct CommandWorker::Job {
  const Command* command;
  bool done = false;
  base::Error error;
};

CommandWorker::CommandWorker(Command before_each) : before_each_(std::move(before_each)) {
  std::unique_lock lock(mu_);
  thread_ = std::thread([this] { Loop(); });
  thread_id_ = thread_.get_id();
}

CommandWorker::~CommandWorker() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  queued_.notify_all();
  thread_.join();
}

base::Error CommandWorker::Run(const Command& command) {
  if (OnWorkerThread()) return Execute(command);
  Job job{&command, false, {}};
  std::unique_lock lock(mu_);
  queue_.push_back(&job);
  queued_.notify_one();
  finished_.wait(lock, [&] { return job.done; });
  return std::move(job.error);
}

void CommandWorker::Loop() {
  {
    // Wait until the constructor has stored the thread's id.
    std::lock_guard lock(mu_);
  }
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock lock(mu_);
      queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to run
      job = queue_.front();
      queue_.pop_front();
    }
    base::Error error = Execute(*job->command);
    {
      std::lock_guard lock(mu_);
      job->error = std::move(error);
      job->done = true;
    }
    finished_.notify_all();
  }
}

base::Error CommandWorker::Execute(const Command& command) {
  try {
    if (before_each_) before_each_();
    if (command) command();
    return {};
  } catch (const std::exception& e) {
    return base::Error(std::string("Befehl abgebrochen: ") + e.what());
  } catch (...) {
    return base::Error("Befehl abgebrochen");
  }
}

}  // namespace capture
