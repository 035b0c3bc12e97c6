import { hasBackend } from "./bridge";
import { createDemoBackend } from "./demo";
import { installBridge } from "./fakeBridge";

// In development, and in a build made with `--mode demo`, a plain browser gets the in-memory demo
// host; `?nohost` shows the page as it is outside the desktop window. A release build drops all of it.
if (
  (import.meta.env.DEV || import.meta.env.MODE === "demo") &&
  !hasBackend() &&
  !new URLSearchParams(window.location.search).has("nohost")
) {
  installBridge(createDemoBackend());
}
