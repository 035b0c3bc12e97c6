#pragma once

#include "app/commands/app_state.h"
#include "desktop/shell.h"

namespace brackwen {

/// The window's life events as the application answers them: exit requested and exit alike stop every virtual
/// drive, and return once their servers have ended, so that no port outlives the window. Nothing else is touched,
/// and the exit is not held back. Runs on the UI thread.
void on_run_event(AppState& state, RunEvent event);

}  // namespace brackwen
