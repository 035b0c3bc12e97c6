import { REPLACE_REFUSAL, type HostWrite } from "../ipc";
import type { GetState, SetState, ToastKind } from "./types";

/**
 * Tracks the newest request of one kind. Answers arrive in any order; only the answer of the
 * newest request is still wanted, and `invalidate` makes even that one unwanted.
 */
export class LatestRequest {
  private newest = 0;
  private outstanding = false;

  start(): number {
    this.outstanding = true;
    return ++this.newest;
  }

  isWanted(ticket: number): boolean {
    return ticket === this.newest;
  }

  /** Ends the request; true when it was the newest one. */
  finish(ticket: number): boolean {
    if (ticket !== this.newest) return false;
    this.outstanding = false;
    return true;
  }

  invalidate(): void {
    this.newest += 1;
    this.outstanding = false;
  }

  get pending(): boolean {
    return this.outstanding;
  }
}

/** Counts changes of what is being viewed (source, volume, snapshot); answers from before one are stale. */
export class Generation {
  private value = 0;
  get current(): number {
    return this.value;
  }
  advance(): void {
    this.value += 1;
  }
}

/**
 * Long operations overlap; the status line shows the newest one that is still running and is
 * cleared only when none is.
 */
export class BusyMessages {
  private running: { token: number; text: string }[] = [];
  private nextToken = 0;

  begin(text: string): number {
    this.running.push({ token: ++this.nextToken, text });
    return this.nextToken;
  }

  end(token: number): string | null {
    this.running = this.running.filter((item) => item.token !== token);
    return this.running.at(-1)?.text ?? null;
  }
}

/**
 * The one open "Replace N existing files?" question. A new question answers the one before it
 * with Cancel, so that no call waits for a dialog that is no longer shown.
 */
export class ReplaceQuestion {
  private answer: ((replace: boolean) => void) | null = null;

  ask(set: SetState, paths: string[]): Promise<boolean> {
    this.settle(set, false);
    set({ replaceQuestion: { paths } });
    return new Promise((resolve) => {
      this.answer = resolve;
    });
  }

  settle(set: SetState, replace: boolean): void {
    const answer = this.answer;
    this.answer = null;
    set({ replaceQuestion: null });
    answer?.(replace);
  }
}

export interface StoreContext {
  set: SetState;
  get: GetState;
  listing: LatestRequest;
  search: LatestRequest;
  snapshotList: LatestRequest;
  /** Advances when the open source changes. */
  sourceGeneration: Generation;
  /** Advances when the source, the volume or the snapshot being viewed changes. */
  viewGeneration: Generation;
  busy: BusyMessages;
  replaceQuestion: ReplaceQuestion;
}

export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export type Outcome<T> = { ok: true; value: T } | { ok: false };

/** Runs one call of an action: a failure becomes a toast with the back end's text, unchanged. */
export async function attempt<T>(
  context: StoreContext,
  work: () => Promise<T>,
  failureKind: ToastKind = "error",
): Promise<Outcome<T>> {
  try {
    return { ok: true, value: await work() };
  } catch (error) {
    context.get().pushToast(failureKind, errorText(error));
    return { ok: false };
  }
}

/**
 * Runs a write into a host folder without replacing anything there. When the back end refuses
 * it for files that it would replace, their whole list is fetched and shown; only on Replace is
 * the write sent again, with that list as the agreement, which covers nothing that came since.
 * Cancel is no failure and shows nothing: the files stay as they are.
 */
export async function attemptAskingToReplace<T>(
  context: StoreContext,
  write: HostWrite<T>,
): Promise<Outcome<T>> {
  try {
    return { ok: true, value: await write.send() };
  } catch (error) {
    const text = errorText(error);
    if (!REPLACE_REFUSAL.test(text)) {
      context.get().pushToast("error", text);
      return { ok: false };
    }
    const plan = await attempt(context, () => write.plan());
    if (!plan.ok) return plan;
    // Gone meanwhile, they need no question; the agreement still holds the write to this folder.
    if (plan.value.paths.length > 0 && !(await context.replaceQuestion.ask(context.set, plan.value.paths))) {
      return { ok: false };
    }
    return attempt(context, () => write.send(plan.value));
  }
}

/** Shows `text` in the status line while `work` runs, whatever its outcome. */
export async function withBusy<T>(context: StoreContext, text: string, work: () => Promise<T>): Promise<T> {
  const token = context.busy.begin(text);
  context.set({ busyMessage: text });
  try {
    return await work();
  } finally {
    context.set({ busyMessage: context.busy.end(token) });
  }
}

/** Sets the loading flag of the explorer from its two kinds of request. */
export function entriesLoadingState(context: StoreContext): { entriesLoading: boolean } {
  return { entriesLoading: context.listing.pending || context.search.pending };
}
