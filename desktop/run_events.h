#pragma once

#include "app/commands/app_state.h"
#include "desktop/shell.h"

namespace brackwen {

/// The window's life events as the application answers them: exit requested and exit alike stop every virtual
/// drive, and return once their servers have ended, so that no port outlives the window, and remove the open source's
/// staging folder (a folder that stays is reported on the standard error). Nothing else is touched, and the exit is
/// not held back. Runs on the UI thread.
void on_run_event(AppState& state, RunEvent event);

/// Whether ending the window now would lose the user's work: staged changes, or a drive that serves. Never waits for
/// a staged change under way, which counts. Runs on the UI thread.
bool keeps_work(const AppState& state);

}  // namespace brackwen
