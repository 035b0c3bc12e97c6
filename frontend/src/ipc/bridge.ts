// What the page expects of the desktop shell. The shell places one object of this shape on the
// window under `BRIDGE_GLOBAL` before the page's script runs; nothing else of the host is used.

export interface HostEvent<T = unknown> {
  payload: T;
}

export type HostEventHandler = (event: HostEvent) => void;

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple: boolean;
  directory: boolean;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface HostBridge {
  /** Runs a back-end command; resolves with its decoded JSON answer, rejects with its error text. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Follows a window event from any window; resolves to the function that ends the subscription. */
  listen(event: string, handler: HostEventHandler): Promise<() => void>;
  /** The native open picker: one path, a list of paths, or null when cancelled. */
  openDialog(options: OpenDialogOptions): Promise<unknown>;
  /** The native save picker: the chosen path, or null when cancelled. */
  saveDialog(options: SaveDialogOptions): Promise<unknown>;
}

export const BRIDGE_GLOBAL = "__BRACKWEN_BRIDGE__";

/** The window events that the page follows. A drop's payload is `DropPayload`. */
export const HOST_EVENTS = {
  dragEnter: "brackwen://drag-enter",
  dragLeave: "brackwen://drag-leave",
  dragDrop: "brackwen://drag-drop",
  /** The user asked to close the window while there is work to keep; the window waits for the page. */
  closeRequested: "brackwen://close-requested",
} as const;

export interface DropPayload {
  paths: string[];
}

declare global {
  interface Window {
    [BRIDGE_GLOBAL]?: HostBridge;
  }
}

/** True inside the desktop shell; evaluated afresh at every call. */
export function hasBackend(): boolean {
  return typeof window !== "undefined" && window[BRIDGE_GLOBAL] != null;
}

export function hostBridge(): HostBridge {
  const bridge = typeof window === "undefined" ? undefined : window[BRIDGE_GLOBAL];
  if (!bridge) throw new Error("The desktop host bridge is not available.");
  return bridge;
}

/** Follows a window event of the host; the promise resolves once the subscription stands. */
export function listenHostEvent<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  return hostBridge().listen(event, (hostEvent) => handler(hostEvent.payload as T));
}
