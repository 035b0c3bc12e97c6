#include "app/commands/task_pool.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace brackwen {
namespace {

constexpr auto kIdleThreadLifetime = std::chrono::seconds(10);

}  // namespace

TaskPool& TaskPool::shared() {
  static auto* pool = new TaskPool();  // never destroyed, see the header
  return *pool;
}

uint64_t TaskPool::submit(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  const uint64_t number = next_number_++;
  queue_.push_back(std::move(task));
  ++unfinished_;
  if (waiting_threads_ >= queue_.size() || threads_ >= max_threads_) {
    work_ready_.notify_one();
    return number;
  }
  ++threads_;
  lock.unlock();
  try {
    std::thread([this] { work(); }).detach();
  } catch (const std::system_error&) {
    // The host refused a thread. Those already running will take the task; with none, it runs here rather than never.
    lock.lock();
    if (--threads_ > 0) return number;
    lock.unlock();
    work_inline();
  }
  return number;
}

void TaskPool::wait_until_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return unfinished_ == 0; });
}

void TaskPool::work_inline() {
  std::unique_lock lock(mutex_);
  while (threads_ == 0 && !queue_.empty()) {
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    if (--unfinished_ == 0) idle_.notify_all();
  }
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++waiting_threads_;
    const bool has_work = work_ready_.wait_for(lock, kIdleThreadLifetime, [&] { return !queue_.empty(); });
    --waiting_threads_;
    if (!has_work) break;
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // what the task holds goes before it counts as finished
    lock.lock();
    if (--unfinished_ == 0) idle_.notify_all();
  }
  --threads_;
}

}  // namespace brackwen
