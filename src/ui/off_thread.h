#pragma once
// Runs jobs one after another on a thread of its own, so that the window's
// thread never waits on the network (a disconnect sends "end" through the
// connection's write lock, which a stalled server can hold for a whole write
// deadline). Post returns at once; Busy tells the window that a job is still
// queued or running, so it can keep the button grey until the result shows.
//
// Thread-safety: Post and Busy from any thread. The destructor waits for the
// running job and drops queued ones; the window never destroys its runner
// (the process simply ends).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ui {

class OffThread {
 public:
  using Job = std::function<void()>;

  OffThread() = default;
  ~OffThread();
  OffThread(const OffThread&) = delete;
  OffThread& operator=(const OffThread&) = delete;

  // Queues `job`; `done`, if set, runs on the same thread right after it.
  void Post(Job job, Job done = {});
  bool Busy();

 private:
  void loop();

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::pair<Job, Job>> jobs_;  // guarded by mu_
  bool running_ = false;                  // a job is running; guarded by mu_
  bool stop_ = false;                     // guarded by mu_
  std::thread thread_;                    // started by the first Post
};

}  // namespace ui
