/*
 * Checks the pool's size, that its workers really run in parallel, that a throwing task does not
 * cost a worker, and that destruction finishes the queue. Two tests read their counter only after
 * the pool's scope has closed, relying on the destructor to wait.
 */
#include "shell/commands/task_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace talvora {
namespace {

TEST(TaskPool, IsSizedFromTheHardwareAndNeverBelowFour) {
  TaskPool pool;
  EXPECT_GE(pool.size(), TaskPool::kMinWorkers);
  EXPECT_GE(pool.size(), std::thread::hardware_concurrency());
}

TEST(TaskPool, RunsTasksAtTheSameTime) {
  // Four tasks that each wait for all four to have started finish only if they run at once.
  TaskPool pool(4);
  std::mutex mutex;
  std::condition_variable all_started;
  int started = 0;
  std::atomic<int> met{0};
  for (int i = 0; i < 4; ++i) {
    pool.submit([&] {
      std::unique_lock lock(mutex);
      ++started;
      all_started.notify_all();
      // Waiting releases the mutex so the other tasks can start. With fewer than four running
      // together, the first waits time out and met stays below 4.
      if (all_started.wait_for(lock, std::chrono::seconds(30), [&] { return started == 4; })) ++met;
      all_started.notify_all();
    });
  }
  std::unique_lock lock(mutex);
  all_started.wait_for(lock, std::chrono::seconds(30), [&] { return met == 4; });
  EXPECT_EQ(met, 4);
}

TEST(TaskPool, AThrowingTaskLeavesItsWorkerRunning) {
  std::atomic<int> ran{0};
  {
    TaskPool pool(1);
    pool.submit([] { throw std::runtime_error("boom"); });
    pool.submit([] { throw 7; });
    // The only worker reaches this task after both throws, one of them not a std::exception.
    pool.submit([&] { ++ran; });
  }
  EXPECT_EQ(ran, 1);
}

TEST(TaskPool, DestructionRunsEveryQueuedTask) {
  std::atomic<int> ran{0};
  {
    TaskPool pool(2);
    for (int i = 0; i < 500; ++i) pool.submit([&] { ++ran; });
  }
  EXPECT_EQ(ran, 500);
}

}  // namespace
}  // namespace talvora
