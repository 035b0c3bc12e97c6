/*
 * Runs a function on a named pthread with a chosen stack size; the handle joins it on destruction
 * unless it was detached. `start` passes name and body to `run` in a heap block whose ownership
 * changes hands once creation succeeds.
 */
#include "brackwen-platform/named_thread.h"

#include <pthread.h>

#include <memory>
#include <utility>

namespace brackwen {
namespace {

// Linux rejects a longer name outright, so "folder-scanner-02" is cut to "folder-scanner-".
constexpr size_t kMaxNameLength = 15;

struct Start {
  std::string name;
  std::function<void()> body;
};

void* run(void* argument) {
  const std::unique_ptr<Start> start(static_cast<Start*>(argument));
  (void)::pthread_setname_np(::pthread_self(), start->name.substr(0, kMaxNameLength).c_str());
  start->body();
  return nullptr;
}

}  // namespace

NamedThread::NamedThread(NamedThread&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)), running_(std::exchange(other.running_, false)) {}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
  if (this != &other) {
    // Waits for the thread held so far, whose handle would otherwise be lost.
    join();
    handle_ = std::exchange(other.handle_, 0);
    running_ = std::exchange(other.running_, false);
  }
  return *this;
}

NamedThread::~NamedThread() { join(); }

HostResult<NamedThread> NamedThread::start(const std::string& name, size_t stack_size, std::function<void()> body) {
  pthread_attr_t attributes;
  if (const int error = ::pthread_attr_init(&attributes); error != 0) return fail(HostError(std::errc(error)));
  auto start = std::make_unique<Start>(Start{name, std::move(body)});
  NamedThread thread;
  int error = ::pthread_attr_setstacksize(&attributes, stack_size);
  if (error == 0) error = ::pthread_create(&thread.handle_, &attributes, run, start.get());
  ::pthread_attr_destroy(&attributes);
  // On failure `start` still owns the block and frees it.
  if (error != 0) return fail(HostError(std::errc(error)));
  (void)start.release();  // The thread owns it now.
  thread.running_ = true;
  return thread;
}

void NamedThread::join() {
  // Clearing the flag first makes a second call do nothing.
  if (std::exchange(running_, false)) ::pthread_join(handle_, nullptr);
}

void NamedThread::detach() {
  if (std::exchange(running_, false)) ::pthread_detach(handle_);
}

}  // namespace brackwen
