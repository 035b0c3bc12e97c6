#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "app/commands/app_state.h"

// Every measurement runs in a process of its own, so that its peak resident memory is its own, and a crash or a
// failed command spoils only its row.

namespace brackwen::bench {

struct Sample {
  double seconds = 0;
  double max_rss_mib = 0;
  std::string error;  ///< Empty when the work succeeded.
};

/// Runs `work` in a child process. `work` prepares what it needs, then measures and returns the seconds that count.
/// It reports a failure by throwing.
Sample in_child(const std::function<double()>& work);

/// The medians of the times and the largest peak of `runs` runs; the first error, if any.
Sample median_of(size_t runs, const std::function<double()>& work);

/// `median_of` both, run in turns, so that a change in the machine's load meanwhile slows both alike.
std::pair<Sample, Sample> medians_in_turns(size_t runs, const std::function<double()>& baseline,
                                           const std::function<double()>& work);

/// Seconds since some fixed moment.
double now();

/// Runs one command as the window would and returns its answer; throws its error.
std::string call(AppState& state, std::string_view name, std::string args_json);

/// Opens an image as the active source, and unlocks its encrypted volume when it has one.
void open_image(AppState& state, const std::string& path, bool unlock_second_volume = false);

/// A JSON string.
std::string json_string(std::string_view text);

}  // namespace brackwen::bench
