// What the device's store answers, as plain types: views may name them without reaching storage.

/** The outcome of a write: the store may refuse it (quota exhausted, storage unavailable). */
export type StoreResult = { ok: true } | { ok: false; error: Error };

/**
 * Why a backup was taken. "replaced": unsent changes gave way to the account's document;
 * "conflict": this device's version of something also changed elsewhere; "turn-off": the local
 * document that turning sync off replaced; "sign-out": unsent changes when signing out;
 * "sync-on": this device's document when sync was turned on for an account that had its own.
 */
export type BackupReason =
  | "daily"
  | "reset"
  | "import"
  | "onboarding"
  | "restore"
  | "replaced"
  | "conflict"
  | "turn-off"
  | "sign-out"
  | "sync-on";

export type BackupInfo = { id: number; reason: BackupReason; createdAt: string; taskCount: number };

/** Stored text that could not be read as a document, with when it was kept aside. */
export type UnreadableText = { text: string; keptAt: string };

/** A replacement refused because the backup it needed first could not be kept. */
export class BackupRefusedError extends Error {
  constructor(cause: Error) {
    super(`The backup could not be kept: ${cause.message}`);
    this.name = "BackupRefusedError";
  }
}

/** Read access to what the device keeps besides the document, for Settings → "Your data". */
export type KeptData = {
  listBackups(): Promise<BackupInfo[]>;
  loadBackup(id: number): Promise<import("./types").AppState | null>;
  loadUnreadableText(): Promise<UnreadableText | null>;
};
