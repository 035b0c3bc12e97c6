/*
 * Takes the place of real processes in tests with a queue of prepared outcomes and a log of
 * requests. A test queues answers by chained calls, gives the runner to a host and reads the log
 * afterwards.
 */
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "brackwen-platform/process.h"

namespace brackwen::test {

/// Answers each program with the next recorded outcome, and keeps what it was asked to run.
class RecordedRunner final : public ProcessRunner {
 public:
  RecordedRunner& answer(HostResult<ProcessOutcome> outcome) {
    answers_.push_back(std::move(outcome));
    return *this;
  }
  RecordedRunner& answer(int exit_code, std::string output = {}) {
    return answer(ProcessOutcome{exit_code, std::move(output), {}});
  }

  HostResult<ProcessOutcome> run(const ProcessRequest& request) const override {
    const std::lock_guard lock(mutex_);
    requests_.push_back(request);
    // An empty queue acts like a program that is not installed. The request is already in the log
    // by then.
    if (answers_.empty()) return fail(HostError(std::errc::no_such_file_or_directory));
    auto next = std::move(answers_.front());
    answers_.pop_front();
    return next;
  }

  // Gives a copy made under the lock, so later runs do not change what the caller holds.
  std::vector<ProcessRequest> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  // Mutable because run() is const and still has to take answers out and log requests.
  mutable std::deque<HostResult<ProcessOutcome>> answers_;
  mutable std::vector<ProcessRequest> requests_;
};

}  // namespace brackwen::test
