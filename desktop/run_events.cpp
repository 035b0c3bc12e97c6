#include "desktop/run_events.h"

#include <cstdio>

#include "app/commands/jobs.h"
#include "app/webdav/drive_registry.h"

namespace brackwen {

void on_run_event(AppState& state, RunEvent event) {
  if (event != RunEvent::ExitRequested && event != RunEvent::Exit) return;
  if (state.drives) state.drives->stop_all_drives();
  // The process ends without destructors; the staged copies, plain text of encrypted volumes too, must not outlive it.
  if (const auto source = current_source(state)) {
    if (const auto discarded = discard_overlay_of(*source); !discarded)
      std::fprintf(stderr, "%s\n", discarded.error().c_str());
  }
}

bool keeps_work(const AppState& state) {
  if (state.drives && !state.drives->list_drives().empty()) return true;
  const auto source = current_source(state);
  return source && overlay_may_hold_changes(*source);
}

}  // namespace brackwen
