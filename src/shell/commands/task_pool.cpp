#include "shell/commands/task_pool.h"

#include <algorithm>
#include <utility>

namespace talvora {

std::size_t TaskPool::default_size() {
  return std::max<std::size_t>(kMinWorkers, std::thread::hardware_concurrency());
}

TaskPool::TaskPool() : TaskPool(default_size()) {}

TaskPool::TaskPool(std::size_t workers) {
  workers = std::max<std::size_t>(workers, 1);
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { run_worker(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void TaskPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void TaskPool::run_worker() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Drain the queue before stopping: every submitted request is owed an answer.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // The command tasks answer their own failures; anything that still escapes must not
      // take a worker, and with it the process, down.
    }
  }
}

}  // namespace talvora
