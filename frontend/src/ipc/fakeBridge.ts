import {
  BRIDGE_GLOBAL,
  type HostBridge,
  type HostEventHandler,
  type OpenDialogOptions,
  type SaveDialogOptions,
} from "./bridge";

// An in-memory host for tests and for running the page in a plain browser. Each command is
// answered by a handler; a handler that throws rejects the call with the thrown value, as the
// shell rejects with the back end's error text.

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

export interface FakeBridge extends HostBridge {
  readonly calls: RecordedCall[];
  /** Sets (or replaces) the handler of one command. */
  handle(command: string, handler: CommandHandler): void;
  /** Delivers a window event to its subscribers. */
  emit(event: string, payload: unknown): void;
  /** Queues the answers of the next open and save pickers, in order. */
  answerDialogs(...answers: unknown[]): void;
  callsOf(command: string): Record<string, unknown>[];
  readonly dialogCalls: unknown[];
}

/** Answers a picker when no answer is queued; without one, pickers answer as if cancelled. */
export type DialogResponder = (options: OpenDialogOptions | SaveDialogOptions) => unknown;

export function createFakeBridge(
  handlers: Record<string, CommandHandler> = {},
  respond: DialogResponder = () => null,
): FakeBridge {
  const table = new Map(Object.entries(handlers));
  const subscribers = new Map<string, Set<HostEventHandler>>();
  const dialogAnswers: unknown[] = [];
  const calls: RecordedCall[] = [];
  const dialogCalls: unknown[] = [];
  const nextDialogAnswer = (options: OpenDialogOptions | SaveDialogOptions) =>
    dialogAnswers.length > 0 ? dialogAnswers.shift() : respond(options);

  return {
    calls,
    dialogCalls,
    async invoke(command, args) {
      calls.push({ command, args });
      const handler = table.get(command);
      if (!handler) throw `Command ${command} not found`;
      return await handler(args);
    },
    async listen(event, handler) {
      const set = subscribers.get(event) ?? new Set();
      set.add(handler);
      subscribers.set(event, set);
      return () => set.delete(handler);
    },
    async openDialog(options) {
      dialogCalls.push({ open: options });
      return nextDialogAnswer(options);
    },
    async saveDialog(options) {
      dialogCalls.push({ save: options });
      return nextDialogAnswer(options);
    },
    handle(command, handler) {
      table.set(command, handler);
    },
    emit(event, payload) {
      for (const handler of subscribers.get(event) ?? []) handler({ payload });
    },
    answerDialogs(...answers) {
      dialogAnswers.push(...answers);
    },
    callsOf(command) {
      return calls.filter((call) => call.command === command).map((call) => call.args);
    },
  };
}

/** Places a bridge on the window, or removes it with null. */
export function installBridge(bridge: HostBridge | null): void {
  window[BRIDGE_GLOBAL] = bridge ?? undefined;
}
