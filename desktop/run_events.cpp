#include "desktop/run_events.h"

#include "app/webdav/drive_registry.h"

namespace brackwen {

void on_run_event(AppState& state, RunEvent event) {
  if (event != RunEvent::ExitRequested && event != RunEvent::Exit) return;
  if (state.drives) state.drives->stop_all_drives();
}

}  // namespace brackwen
