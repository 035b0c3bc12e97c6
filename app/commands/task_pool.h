#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace brackwen {

/// Threads for work that blocks: each task gets a thread of its own as soon as it is submitted, up to `max_threads`;
/// beyond that tasks wait their turn. Idle threads end after a while. Thread safe. Should the host refuse every new
/// thread, a task runs on the thread that submits it.
class TaskPool {
 public:
  static constexpr size_t kMaxThreads = 512;

  explicit TaskPool(size_t max_threads = kMaxThreads) : max_threads_(max_threads) {}

  /// Lives as long as the process: its threads may still be finishing when static objects are destroyed.
  static TaskPool& shared();

  /// The task's number, for messages. A task must not throw.
  uint64_t submit(std::function<void()> task);

  /// Until every task submitted so far has ended.
  void wait_until_idle();

 private:
  void work();
  void work_inline();

  const size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  size_t threads_ = 0;
  size_t waiting_threads_ = 0;
  size_t unfinished_ = 0;
  uint64_t next_number_ = 1;
};

}  // namespace brackwen
