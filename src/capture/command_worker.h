#pragma once
// One thread that runs commands one at a time, in the order they arrive.
// Every Run blocks its caller until its own command has finished, also when
// the command throws (the worker survives and reports it as an error). A
// hook runs on the worker before each command (the platform follows the
// input desktop there).
//
// Thread-safe: Run may be called from any thread. Run from a command (on the
// worker itself) runs the new command at once instead of deadlocking.
// Destruction runs the commands already handed over, then joins the thread;
// no Run may start once the destructor has begun.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "base/error.h"

namespace capture {

class CommandWorker {
 public:
  using Command = std::function<void()>;

  explicit CommandWorker(Command before_each = {});
  ~CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  // Runs `command` (after the hook) on the worker thread and returns once it
  // has finished. An error only when the hook or the command threw.
  base::Error Run(const Command& command);

  bool OnWorkerThread() const { return std::this_thread::get_id() == thread_id_; }

 private:
  struct Job;

  void Loop();
  base::Error Execute(const Command& command);

  Command before_each_;
  std::mutex mu_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<Job*> queue_;  // jobs live on their callers' stacks
  bool stopping_ = false;
  std::thread::id thread_id_;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace capture
