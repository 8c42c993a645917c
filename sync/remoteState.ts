// The user's row of the remote table `app_state`, and the one-time push of local content.
import { normalizeState } from "../core/normalize";
import { nowTimestamp } from "../core/state";
import type { AppState } from "../core/types";
import { MIGRATED_KEY, readKey, writeKey } from "./keys";
import { syncClient, type SyncClient } from "./syncClient";

export type RemoteState = { state: AppState; updatedAt: string | null };

export const MULTIPLE_ROWS_MESSAGE = "JSON object requested, multiple (or no) rows returned";

/** An error of the service or the network, with the service's code and HTTP status when known. */
export class RemoteError extends Error {
  readonly code: string | undefined;
  readonly status: number | undefined;
  constructor(message: string, code?: string, status?: number) {
    super(message);
    this.name = "RemoteError";
    this.code = code || undefined;
    this.status = status || undefined;
  }
}

function asRemoteError(error: { message?: unknown; code?: unknown }, status: number): RemoteError {
  const message = typeof error.message === "string" ? error.message : JSON.stringify(error);
  return new RemoteError(message, typeof error.code === "string" ? error.code : undefined, status);
}

type Row = { state: unknown; updated_at: unknown };

/**
 * Reads the user's document. No row reads as the default document with no time; more than one
 * row is an error. Failures (HTTP or network) are thrown with the service's message.
 */
export async function readRemoteState(
  userId: string,
  client: SyncClient = syncClient(),
): Promise<RemoteState> {
  const { data, error, status } = await client
    .from("app_state")
    .select("state,updated_at")
    .eq("user_id", userId);
  if (error) throw asRemoteError(error, status);
  const rows = (data ?? []) as Row[];
  if (rows.length > 1) throw new RemoteError(MULTIPLE_ROWS_MESSAGE, "PGRST116", 406);
  if (rows.length === 0) return { state: normalizeState({}), updatedAt: null };
  const [row] = rows;
  return {
    state: normalizeState(row.state ?? {}),
    updatedAt: typeof row.updated_at === "string" ? row.updated_at : null,
  };
}

/**
 * Upserts the user's row with the whole document and `updatedAt` (now unless given, so a caller
 * that records the time first can pass the very text the row will hold). Never retried here.
 */
export async function writeRemoteState(
  userId: string,
  doc: AppState,
  updatedAt: string = nowTimestamp(),
  client: SyncClient = syncClient(),
): Promise<void> {
  const { error, status } = await client
    .from("app_state")
    .upsert({ user_id: userId, state: doc, updated_at: updatedAt });
  if (error) throw asRemoteError(error, status);
}

/** Whether a document holds anything of the user's: a name, or any task, chart, objective or thought. */
export function hasContent(doc: AppState): boolean {
  return (
    doc.onboarding !== null ||
    doc.tasks.length > 0 ||
    doc.vantresses.length > 0 ||
    doc.objectives.length > 0 ||
    (doc.thoughts?.length ?? 0) > 0
  );
}

export type MigrationDeps = {
  flags: Pick<Storage, "getItem" | "setItem" | "removeItem">;
  loadLocalState: () => Promise<AppState>;
  read: (userId: string) => Promise<RemoteState>;
  write: (userId: string, doc: AppState) => Promise<void>;
};

/**
 * Pushes this device's local content to the user's row once per device, and only when the row
 * holds no content. Failures are thrown and leave the device's flag unset, so the step runs again.
 */
export async function migrateOnFirstSync(userId: string, deps: MigrationDeps): Promise<void> {
  if (readKey(deps.flags, MIGRATED_KEY) !== null) return;
  const local = await deps.loadLocalState();
  if (!hasContent(local)) {
    writeKey(deps.flags, MIGRATED_KEY, "1");
    return;
  }
  const remote = await deps.read(userId);
  if (!hasContent(remote.state)) await deps.write(userId, local);
  writeKey(deps.flags, MIGRATED_KEY, "1");
}
