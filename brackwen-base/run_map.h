#pragma once

#include <algorithm>
#include <vector>

#include "brackwen-base/bytes.h"
#include "brackwen-base/checked.h"
#include "brackwen-base/result.h"

namespace brackwen {

/// A byte stream made of runs, such as a file's extents or an image's chunks, with zeros between them. Where damaged
/// runs overlap, the one that begins first counts. Immutable.
template <class Run, uint64_t Run::*Start, uint64_t Run::*Length>
class RunMap {
 public:
  RunMap() = default;

  /// The runs are sorted by their start.
  explicit RunMap(std::vector<Run> runs) : runs_(std::move(runs)) {
    // Without the runs that add nothing, the ends are sorted too.
    size_t kept = 0;
    for (const Run& run : runs_) {
      if (run.*Length != 0 && (kept == 0 || end_of(run) > end_of(runs_[kept - 1]))) runs_[kept++] = run;
    }
    runs_.resize(kept);
  }

  /// Sorted by start, and by end too; none is empty.
  const std::vector<Run>& runs() const { return runs_; }

  /// Fills the buffer from `offset` on. `read_run(run, offset within the run, piece)` fills a piece or fails.
  template <class ReadRun>
  auto read(uint64_t offset, MutableByteView buffer, ReadRun read_run) const
      -> std::invoke_result_t<ReadRun, const Run&, uint64_t, MutableByteView> {
    const auto take = [&](uint64_t length) {
      const MutableByteView piece = buffer.first(std::min<uint64_t>(length, buffer.size()));
      buffer = buffer.subspan(piece.size());
      offset += piece.size();
      return piece;
    };
    auto run = std::partition_point(runs_.begin(), runs_.end(), [&](const Run& r) { return end_of(r) <= offset; });
    for (; run != runs_.end(); ++run) {
      fill_zero(take(saturating_sub((*run).*Start, offset)));
      if (buffer.empty()) break;
      const uint64_t within = offset - (*run).*Start;
      TRY(read_run(*run, within, take(end_of(*run) - offset)));
    }
    fill_zero(buffer);
    return {};
  }

 private:
  static uint64_t end_of(const Run& run) { return saturating_add(run.*Start, run.*Length); }

  std::vector<Run> runs_;
};

}  // namespace brackwen
