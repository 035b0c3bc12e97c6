/*
 * Forks a process for each run of a measurement, brings its time or error back through a pipe, and
 * reduces several runs to one sample. The peak memory comes from the system's accounting of the
 * ended child, not from the child itself. Helpers beside this turn the asynchronous command
 * dispatch into a blocking call that the measured work can use.
 */
#include "bench/child.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "app/commands/dispatch.h"
#include "bench/bench_images.h"
#include "brackwen-base/json_writer.h"

namespace brackwen::bench {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The pipe carries the raw bytes of the seconds first, then the error text up to the end of the
// stream. A time of -1 means that none was measured.
Sample in_child(const std::function<double()>& work) {
  int report[2];
  if (::pipe(report) != 0) return {.error = "pipe failed"};
  const pid_t child = ::fork();
  if (child < 0) return {.error = "fork failed"};
  if (child == 0) {
    ::close(report[0]);
    std::string message;
    double seconds = -1;
    try {
      seconds = work();
    } catch (const std::exception& error) {
      message = error.what();
    }
    (void)!::write(report[1], &seconds, sizeof seconds);
    (void)!::write(report[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(report[1]);
  double seconds = -1;
  std::string message;
  if (::read(report[0], &seconds, sizeof seconds) == sizeof seconds) {
    char buffer[4096];
    // The pipe is drained before the wait, so a child with a long message cannot block on a full
    // pipe while its parent waits for it to exit. The end is seen only because the parent closed
    // its own write end.
    for (ssize_t count; (count = ::read(report[0], buffer, sizeof buffer)) > 0;) message.append(buffer, size_t(count));
  }
  ::close(report[0]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  // Linux gives ru_maxrss in KiB, hence the division.
  Sample sample{.seconds = seconds, .max_rss_mib = double(usage.ru_maxrss) / 1024};
  if (!WIFEXITED(status))
    sample.error = "the process died";
  else if (!message.empty())
    sample.error = message;
  else if (seconds < 0)
    sample.error = "no time reported";
  return sample;
}

namespace {

/// Gathers the samples of one measurement.
class Medians {
 public:
  void add(const Sample& sample) {
    // The first error sticks and later samples are ignored.
    if (!result_.error.empty()) return;
    if (!sample.error.empty()) {
      result_ = sample;
      return;
    }
    seconds_.push_back(sample.seconds);
    result_.max_rss_mib = std::max(result_.max_rss_mib, sample.max_rss_mib);
  }

  bool failed() const { return !result_.error.empty(); }

  Sample result() {
    if (failed() || seconds_.empty()) return result_;
    std::sort(seconds_.begin(), seconds_.end());
    // Five runs give the third smallest time; four also give the third, the upper of the two
    // middle ones.
    result_.seconds = seconds_[seconds_.size() / 2];
    return result_;
  }

 private:
  std::vector<double> seconds_;
  Sample result_;
};

}  // namespace

Sample median_of(size_t runs, const std::function<double()>& work) {
  Medians medians;
  for (size_t i = 0; i < runs && !medians.failed(); ++i) medians.add(in_child(work));
  return medians.result();
}

std::pair<Sample, Sample> medians_in_turns(size_t runs, const std::function<double()>& baseline,
                                           const std::function<double()>& work) {
  Medians baselines;
  Medians works;
  // A failure on either side ends both, after the round in progress.
  for (size_t i = 0; i < runs && !baselines.failed() && !works.failed(); ++i) {
    baselines.add(in_child(baseline));
    works.add(in_child(work));
  }
  return {baselines.result(), works.result()};
}

std::string call(AppState& state, std::string_view name, std::string args_json) {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<CommandReply> reply;
  dispatch_invoke(state, name, std::move(args_json), [&](CommandReply answer) {
    // Notifying under the lock keeps the waiting thread from returning, and so destroying the
    // mutex and condition variable, before the callback is done with the latter.
    const std::lock_guard lock(mutex);
    reply = std::move(answer);
    answered.notify_one();
  });
  std::unique_lock lock(mutex);
  // The predicate also covers an answer that came before this wait began.
  answered.wait(lock, [&] { return reply.has_value(); });
  if (!reply->ok) throw std::runtime_error(std::string(name) + ": " + reply->text);
  return std::move(reply->text);
}

std::string json_string(std::string_view text) {
  JsonWriter json;
  json.string(text);
  return std::move(json).text();
}

void open_image(AppState& state, const std::string& path, bool unlock_second_volume) {
  call(state, "open_apfs_source", "{\"path\":" + json_string(path) + "}");
  if (unlock_second_volume) {
    call(state, "unlock_apfs_volume", "{\"volumeIndex\":1,\"passphrase\":" + json_string(kPassphrase) + "}");
  }
}

}  // namespace brackwen::bench
