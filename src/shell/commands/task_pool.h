// The blocking pool on which the commands run their file and database work. The core owns it:
// the desktop shell and the loopback host each create one and hand it to every request through
// CommandContext. Tasks run in the order they were submitted, on whichever worker is free, so
// any number of commands may be in flight and their answers arrive in the order they finish.
//
// Thread safety: submit() may be called from any thread. The destructor runs every task that
// was submitted before it, then joins the workers; no task is dropped unanswered.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace talvora {

class TaskPool {
 public:
  // The pool is never smaller than this, so a few slow reads cannot hold up every other command.
  static constexpr std::size_t kMinWorkers = 4;

  // Sized from the hardware: one worker per hardware thread, at least kMinWorkers.
  TaskPool();
  explicit TaskPool(std::size_t workers);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `task`. A task that throws is contained here and leaves its worker running; callers
  // that must answer for a failure catch it inside the task themselves.
  void submit(std::function<void()> task);

  std::size_t size() const { return workers_.size(); }

  static std::size_t default_size();

 private:
  void run_worker();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace talvora
