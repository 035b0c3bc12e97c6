export { ipcApi, REPLACE_REFUSAL, type HostWrite, type IpcApi } from "./api";
export { hasBackend, listenHostEvent, HOST_EVENTS, BRIDGE_GLOBAL } from "./bridge";
export type { HostBridge, HostEvent, DropPayload, OpenDialogOptions, SaveDialogOptions } from "./bridge";
