import { useEffect } from "react";
import { HOST_EVENTS, hasBackend, listenHostEvent, type DropPayload } from "../ipc";
import { useUiStore } from "../store";
import { routeDrop } from "./dropRouting";

/** Turns the host's drag-and-drop events into opening a source or importing into the current folder. */
export function useHostDrops(): void {
  useEffect(() => {
    if (!hasBackend()) return;
    const store = useUiStore.getState;
    let disposed = false;
    const unsubscribers: (() => void)[] = [];
    const follow = <T>(event: string, handler: (payload: T) => void) => {
      void listenHostEvent<T>(event, handler).then((unsubscribe) => {
        if (disposed) unsubscribe();
        else unsubscribers.push(unsubscribe);
      });
    };

    follow(HOST_EVENTS.dragEnter, () => store().setDragHovering(true));
    follow(HOST_EVENTS.dragLeave, () => store().setDragHovering(false));
    follow<DropPayload | null>(HOST_EVENTS.dragDrop, (payload) => {
      const state = store();
      state.setDragHovering(false);
      const action = routeDrop(payload?.paths ?? [], state.source !== null, state.activeSnapshot !== null);
      if (action.kind === "open") void state.openSourcePath(action.path);
      else if (action.kind === "import") void state.importHostPaths(action.paths);
    });

    return () => {
      disposed = true;
      unsubscribers.forEach((unsubscribe) => unsubscribe());
    };
  }, []);
}
