// Where the local-mode document's text is read from at start, and its one-time move from the
// window's local storage (where earlier versions kept it) into the planner's database.
import { asError, DOCUMENTS, request, transact } from "./database";

export const STATE_KEY = "tavroa_state";
/** The record of the local-mode document in the database's documents store. */
export const STATE_RECORD = "state";

/** The part of the Web Storage interface the store uses. */
export type KeyValueStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

export function platformStorage(): KeyValueStorage {
  // Reading `localStorage` itself throws where storage is disabled.
  const storage = (globalThis as { localStorage?: KeyValueStorage }).localStorage;
  if (!storage) throw new Error("Local storage is not available");
  return storage;
}

/** Where the document is kept for the rest of this run. */
export type Backing = "database" | "local-storage";

export type StoredText = { text: string | null; backing: Backing };

export async function readDatabaseText(): Promise<string | null> {
  const value = await transact([DOCUMENTS], "readonly", (tx) =>
    request<unknown>(tx.objectStore(DOCUMENTS).get(STATE_RECORD)),
  );
  return typeof value === "string" ? value : null;
}

export async function writeDatabaseText(text: string): Promise<void> {
  await transact([DOCUMENTS], "readwrite", (tx) =>
    request(tx.objectStore(DOCUMENTS).put(text, STATE_RECORD)),
  );
}

export async function deleteDatabaseText(): Promise<void> {
  await transact([DOCUMENTS], "readwrite", (tx) => request(tx.objectStore(DOCUMENTS).delete(STATE_RECORD)));
}

function readLegacyText(): string | null {
  try {
    return platformStorage().getItem(STATE_KEY);
  } catch {
    return null;
  }
}

function removeLegacyText(): void {
  try {
    platformStorage().removeItem(STATE_KEY);
  } catch {
    // Tried again at the next start: the copy in the database is the same text.
  }
}

/**
 * The stored text of the local-mode document, moving it into the database first when only local
 * storage has it: the text is copied as it is, read back and compared, and only then removed
 * from local storage. When the database cannot be used, or the copy does not read back the same,
 * the document stays in local storage and is kept there for this run; the move is tried again at
 * the next start.
 *
 * `onStale` receives a local-storage text that differs from the database's document (left by an
 * earlier version run after the move) before it is removed, so it can be kept as a backup.
 */
export async function loadStoredText(onStale: (text: string) => Promise<boolean>): Promise<StoredText> {
  const legacy = readLegacyText();
  let current: string | null;
  try {
    current = await readDatabaseText();
  } catch (error) {
    console.warn("The planner's database cannot be read; using local storage:", asError(error));
    return { text: legacy, backing: "local-storage" };
  }
  if (current !== null) {
    if (legacy !== null && (legacy === current || !legacy || (await onStale(legacy)))) removeLegacyText();
    return { text: current, backing: "database" };
  }
  if (legacy === null) return { text: null, backing: "database" };
  try {
    await writeDatabaseText(legacy);
    const copied = await readDatabaseText();
    if (copied !== legacy) throw new Error("The copy in the database does not read back the same");
  } catch (error) {
    console.warn(
      "The document could not be moved to the planner's database; using local storage:",
      asError(error),
    );
    // A copy that did not read back the same must not be taken for the document at the next start.
    await deleteDatabaseText().catch(() => undefined);
    return { text: legacy, backing: "local-storage" };
  }
  removeLegacyText();
  return { text: legacy, backing: "database" };
}
