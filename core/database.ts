// The planner's one IndexedDB database: the documents' rows (one per record, see recordLayout),
// small records beside them (synced mode's device state, text kept aside because it could not be
// read, and the single-text document of earlier versions until it is moved) and the backups.

export const DATABASE_NAME = "tavroa";
const DATABASE_VERSION = 2;

/**
 * Object stores: documents by name; the rows of each stored document, keyed [document, row];
 * backup descriptions; backup texts by the backup's id.
 */
export const DOCUMENTS = "documents";
export const ROWS = "rows";
export const BACKUPS = "backups";
export const BACKUP_TEXTS = "backup_texts";

export function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error(String(error));
}

let opening: Promise<IDBDatabase> | null = null;

function platformFactory(): IDBFactory {
  // Reading `indexedDB` itself can throw where storage is disabled.
  const factory = (globalThis as { indexedDB?: IDBFactory }).indexedDB;
  if (!factory) throw new Error("IndexedDB is not available");
  return factory;
}

function openOnce(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = platformFactory().open(DATABASE_NAME, DATABASE_VERSION);
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(DOCUMENTS)) db.createObjectStore(DOCUMENTS);
      if (!db.objectStoreNames.contains(BACKUPS))
        db.createObjectStore(BACKUPS, { keyPath: "id", autoIncrement: true });
      if (!db.objectStoreNames.contains(BACKUP_TEXTS)) db.createObjectStore(BACKUP_TEXTS);
      if (!db.objectStoreNames.contains(ROWS)) db.createObjectStore(ROWS);
    };
    request.onsuccess = () => {
      const db = request.result;
      // Another page upgrading or deleting the database: let it, and open afresh next time.
      db.onversionchange = () => {
        db.close();
        opening = null;
      };
      db.onclose = () => {
        opening = null;
      };
      resolve(db);
    };
    request.onerror = () => reject(request.error ?? new Error("The database could not be opened"));
    request.onblocked = () => reject(new Error("The database is held open by an older page"));
  });
}

/** The open database; a failed open is tried again by the next call. */
export function openDatabase(): Promise<IDBDatabase> {
  if (!opening) {
    let attempt: Promise<IDBDatabase>;
    try {
      attempt = openOnce();
    } catch (error) {
      attempt = Promise.reject(asError(error));
    }
    opening = attempt;
    attempt.catch(() => {
      if (opening === attempt) opening = null;
    });
  }
  return opening;
}

/** Closes the connection (tests delete the database between cases). */
export async function closeDatabase(): Promise<void> {
  const current = opening;
  opening = null;
  if (current) (await current.catch(() => null))?.close();
}

/**
 * Runs `work` in one transaction over `stores` and resolves with its value once the transaction
 * has committed; rejects when it aborts (quota, disk full, storage gone).
 */
export async function transact<T>(
  stores: string[],
  mode: IDBTransactionMode,
  work: (transaction: IDBTransaction) => Promise<T> | T,
): Promise<T> {
  const db = await openDatabase();
  const transaction = db.transaction(stores, mode);
  const done = new Promise<void>((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onabort = () => reject(transaction.error ?? new Error("The write was not completed"));
    transaction.onerror = (event) => event.preventDefault();
  });
  let value: T;
  try {
    value = await work(transaction);
  } catch (error) {
    try {
      transaction.abort();
    } catch {
      // Already finished.
    }
    await done.catch(() => undefined);
    throw asError(error);
  }
  await done;
  return value;
}

/** The result of one request, inside a transaction. */
export function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error("The request failed"));
  });
}
