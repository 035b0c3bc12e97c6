#include "desktop/run_events.h"

#if BRACKWEN_WITH_WEBDAV
#include "app/webdav/drive_registry.h"
#endif

namespace brackwen {

void on_run_event(AppState& state, RunEvent event) {
  if (event != RunEvent::ExitRequested && event != RunEvent::Exit) return;
#if BRACKWEN_WITH_WEBDAV
  if (state.drives) state.drives->stop_all_drives();
#else
  static_cast<void>(state);
#endif
}

}  // namespace brackwen
