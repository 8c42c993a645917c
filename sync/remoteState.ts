// The user's row of the remote table `app_state`, and the one-time push of local content.
import { normalizeState } from "../core/normalize";
import type { AppState } from "../core/types";
import { holdsContent } from "../core/documentStore";
import { MIGRATED_KEY, readKey, writeKey } from "./keys";
import type { FirstSync, RemoteRow, RemoteTable } from "./replicator";
import { documentText } from "../core/recordLayout";
import { sendTableText, syncClient, type SyncClient } from "./syncClient";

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
  // A body that is not the service's error (a proxy's page, nothing at all) has no message to show.
  const message =
    typeof error.message === "string" && error.message
      ? error.message
      : status > 0
        ? `The sync service answered ${status}`
        : "The sync service did not answer";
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

type TokenRow = { updated_at: unknown };

/**
 * The user's row as a compare-and-swap sees it: its document and its `updated_at` token; null when
 * there is no row. A row without a token gets one that no write will match, so it is swapped only
 * after it was read again.
 */
export async function readRow(userId: string, client: SyncClient = syncClient()): Promise<RemoteRow | null> {
  const { state, updatedAt } = await readRemoteState(userId, client);
  if (updatedAt === null) {
    const { data } = await client.from("app_state").select("user_id").eq("user_id", userId);
    if (!data || data.length === 0) return null;
  }
  return { doc: state, token: updatedAt ?? "" };
}

/**
 * Writes `doc` with the token `token` only if the row still has the token `expected`, in one
 * conditional update. False when it had another (someone wrote since) or there is no row.
 */
export async function swapRow(
  userId: string,
  doc: AppState,
  expected: string,
  token: string,
  client: SyncClient = syncClient(),
): Promise<boolean> {
  // The document's text is joined from the texts of its records made for earlier sends and for
  // the device copy, so a send at 10,000 tasks does not turn 10,000 records into text again.
  const query = new URLSearchParams({
    user_id: `eq.${userId}`,
    updated_at: `eq.${expected}`,
    select: "updated_at",
  });
  const body = `{"state":${documentText(doc)},"updated_at":${JSON.stringify(token)}}`;
  const { data, error, status } = await sendTableText(
    client,
    "PATCH",
    "app_state",
    query,
    body,
    "return=representation",
  );
  if (error) throw asRemoteError(error, status);
  return ((data ?? []) as TokenRow[]).length > 0;
}

/** Creates the user's row only if there is none; false when one was there already. */
export async function insertRow(
  userId: string,
  doc: AppState,
  token: string,
  client: SyncClient = syncClient(),
): Promise<boolean> {
  const { data, error, status } = await client
    .from("app_state")
    .upsert(
      { user_id: userId, state: doc, updated_at: token },
      { onConflict: "user_id", ignoreDuplicates: true },
    )
    .select("updated_at");
  if (error) throw asRemoteError(error, status);
  return ((data ?? []) as TokenRow[]).length > 0;
}

/** The row's access for the replicator, through `client`. */
export function remoteTable(client: () => SyncClient): RemoteTable {
  return {
    read: (userId) => readRow(userId, client()),
    swap: (userId, doc, expected, token) => swapRow(userId, doc, expected, token, client()),
    insert: (userId, doc, token) => insertRow(userId, doc, token, client()),
  };
}

/**
 * The first sync of this device: its local-mode document goes along once per device (the
 * replicator sends it to an account without content, or keeps it as a backup when the account
 * has its own).
 */
export function firstSyncOf(
  flags: Pick<Storage, "getItem" | "setItem" | "removeItem">,
  load: () => Promise<AppState>,
): FirstSync {
  return {
    async localDocument() {
      if (readKey(flags, MIGRATED_KEY) !== null) return null;
      const doc = await load();
      return holdsContent(doc) ? doc : null;
    },
    done: () => writeKey(flags, MIGRATED_KEY, "1"),
  };
}
