import { ArchiveRestore, Download, FileWarning, Upload } from "lucide-react";
import { useCallback, useEffect, useId, useRef, useState, type ChangeEvent } from "react";
import { now } from "../../core/clock";
import {
  BackupRefusedError,
  type BackupInfo,
  type BackupReason,
  type KeptData,
  type StoreResult,
  type UnreadableText,
} from "../../core/storeTypes";
import type { AppState } from "../../core/types";
import { dataFileName, downloadTextFile } from "../common/download";
import { contentSummary, readDataFile } from "./dataFile";
import { borderedButton, focusRing, Row, Section } from "./settingsParts";

export type YourDataSectionProps = {
  /** The document shown now. */
  state: AppState;
  /**
   * Replaces the whole document by `doc` after keeping the root's latest document as a backup
   * for `reason` (an ordinary change otherwise: stored, and in synced mode sent to the row).
   */
  onReplace: (doc: AppState, reason: BackupReason) => Promise<StoreResult>;
  /** The backups and the unreadable text kept on this device. */
  kept: KeptData;
};

const REASON_LABELS: Record<BackupReason, string> = {
  daily: "Daily",
  reset: "Before a reset",
  import: "Before an import",
  onboarding: "Before onboarding",
  restore: "Before a restore",
  replaced: "Replaced by newer data",
  conflict: "Changed on another device too",
  "turn-off": "Before turning sync off",
  "sign-out": "Unsent when signing out",
  "sync-on": "Before turning sync on",
};

const dateTime = new Intl.DateTimeFormat("en-GB", {
  day: "numeric",
  month: "short",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
});

export function backupLabel(backup: BackupInfo): string {
  const tasks = `${backup.taskCount.toLocaleString("en-GB")} ${backup.taskCount === 1 ? "task" : "tasks"}`;
  return `${dateTime.format(new Date(backup.createdAt))} · ${REASON_LABELS[backup.reason] ?? backup.reason} · ${tasks}`;
}

/** The file's text (through FileReader, which every engine the planner runs in has). */
function readText(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("The file could not be read"));
    reader.readAsText(file);
  });
}

type Message = { kind: "status" | "alert"; text: string };

const KEEP_FAILED = "A backup of your current data could not be kept, so nothing was changed.";
const REPLACE_REFUSED =
  "Your data could not be replaced: this device's storage refused it. Nothing was changed.";

const smallButton = `px-2 py-1 text-sm ${focusRing}`;

/**
 * Settings → "Your data": export the document as a file, import one in its place, and restore
 * one of the backups kept on this device. Every replacement keeps a backup of the current
 * document first and asks for a second click.
 */
export function YourDataSection({ state, onReplace, kept }: YourDataSectionProps) {
  const fileInput = useRef<HTMLInputElement>(null);
  const [pendingImport, setPendingImport] = useState<{ doc: AppState; name: string } | null>(null);
  const [confirmingRestore, setConfirmingRestore] = useState<number | null>(null);
  const [backups, setBackups] = useState<BackupInfo[]>([]);
  const [unreadable, setUnreadable] = useState<UnreadableText | null>(null);
  const [message, setMessage] = useState<Message | null>(null);
  const [busy, setBusy] = useState(false);
  const listId = useId();

  const refresh = useCallback(async () => {
    const [list, unreadableText] = await Promise.all([kept.listBackups(), kept.loadUnreadableText()]);
    return { list, kept: unreadableText };
  }, [kept]);

  // The list follows the document: a change may have been preceded by the day's copy.
  useEffect(() => {
    let current = true;
    void refresh().then(({ list, kept }) => {
      if (!current) return;
      setBackups(list);
      setUnreadable(kept);
    });
    return () => {
      current = false;
    };
  }, [refresh, state]);

  const exportData = () => {
    downloadTextFile(dataFileName("data", now()), JSON.stringify(state));
    setMessage(null);
  };

  const chooseFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file) return;
    setConfirmingRestore(null);
    let text: string;
    try {
      text = await readText(file);
    } catch {
      setPendingImport(null);
      setMessage({ kind: "alert", text: "The file could not be read. Nothing was changed." });
      return;
    }
    const reading = readDataFile(text);
    if (!reading.ok) {
      setPendingImport(null);
      setMessage({ kind: "alert", text: reading.message });
      return;
    }
    setPendingImport({ doc: reading.doc, name: file.name });
    setMessage(null);
  };

  /** Keeps a backup of the current document, then puts `doc` in its place. */
  const replace = async (doc: AppState, reason: BackupReason, done: string) => {
    setBusy(true);
    try {
      const result = await onReplace(doc, reason);
      if (result.ok) setMessage({ kind: "status", text: done });
      else
        setMessage({
          kind: "alert",
          text: result.error instanceof BackupRefusedError ? KEEP_FAILED : REPLACE_REFUSED,
        });
    } finally {
      setBusy(false);
      const { list } = await refresh();
      setBackups(list);
    }
  };

  const confirmImport = async () => {
    if (!pendingImport) return;
    const { doc } = pendingImport;
    setPendingImport(null);
    await replace(doc, "import", `Imported ${contentSummary(doc)}.`);
  };

  const confirmRestore = async (backup: BackupInfo) => {
    setConfirmingRestore(null);
    const doc = await kept.loadBackup(backup.id);
    if (!doc) {
      setMessage({ kind: "alert", text: "This backup could not be read. Nothing was changed." });
      return;
    }
    await replace(doc, "restore", `Restored the backup of ${dateTime.format(new Date(backup.createdAt))}.`);
  };

  const downloadUnreadable = () => {
    if (unreadable)
      downloadTextFile(
        dataFileName("unreadable", new Date(unreadable.keptAt)),
        unreadable.text,
        "text/plain",
      );
  };

  return (
    <Section
      title="Your data"
      description="Keep a copy of everything, bring one back, or go back to an earlier state."
    >
      <Row icon={Download} title="Export" description="Save all your data as a file.">
        <button type="button" onClick={exportData} className={`shrink-0 ${borderedButton}`}>
          Export…
        </button>
      </Row>
      <Row icon={Upload} title="Import" description="Replace all your data by a file exported before.">
        <input
          ref={fileInput}
          type="file"
          accept=".json,application/json"
          aria-label="Data file to import"
          className="hidden"
          onChange={(event) => void chooseFile(event)}
        />
        <button
          type="button"
          disabled={busy}
          onClick={() => fileInput.current?.click()}
          className={`shrink-0 ${borderedButton}`}
        >
          Import…
        </button>
      </Row>
      {pendingImport && (
        <div className="my-2 flex flex-wrap items-center gap-2 rounded-control border border-border bg-secondary/40 px-3 py-2 text-sm">
          <p className="min-w-0 flex-1">
            “{pendingImport.name}” holds {contentSummary(pendingImport.doc)}. It will replace all your current
            data (a backup is kept first).
          </p>
          <button
            type="button"
            onClick={() => void confirmImport()}
            className={`${smallButton} font-semibold text-destructive`}
          >
            Yes, replace
          </button>
          <button
            type="button"
            onClick={() => setPendingImport(null)}
            className={`${smallButton} text-muted-foreground hover:text-foreground`}
          >
            Cancel
          </button>
        </div>
      )}
      {unreadable && (
        <Row
          icon={FileWarning}
          title="Unreadable data"
          description={`Stored data that could not be read was kept aside on ${dateTime.format(new Date(unreadable.keptAt))}.`}
        >
          <button type="button" onClick={downloadUnreadable} className={`shrink-0 ${borderedButton}`}>
            Download
          </button>
        </Row>
      )}
      <Row
        icon={ArchiveRestore}
        title="Backups"
        description="Copies kept on this device: one a day, and one before every reset, import and restore."
      />
      {backups.length === 0 ? (
        <p className="pb-1 text-sm text-muted-foreground">No backups yet.</p>
      ) : (
        <ul aria-label="Backups" className="flex flex-col">
          {backups.map((backup) => {
            const labelId = `${listId}-${backup.id}`;
            return (
              <li key={backup.id} className="flex items-center gap-2 border-t border-border py-2 text-sm">
                <span id={labelId} className="min-w-0 flex-1">
                  {backupLabel(backup)}
                </span>
                {confirmingRestore === backup.id ? (
                  <>
                    <button
                      type="button"
                      aria-describedby={labelId}
                      onClick={() => void confirmRestore(backup)}
                      className={`${smallButton} font-semibold text-destructive`}
                    >
                      Yes, restore
                    </button>
                    <button
                      type="button"
                      onClick={() => setConfirmingRestore(null)}
                      className={`${smallButton} text-muted-foreground hover:text-foreground`}
                    >
                      Cancel
                    </button>
                  </>
                ) : (
                  <button
                    type="button"
                    disabled={busy}
                    aria-describedby={labelId}
                    onClick={() => {
                      setPendingImport(null);
                      setConfirmingRestore(backup.id);
                    }}
                    className={`shrink-0 ${borderedButton}`}
                  >
                    Restore
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {message && (
        <p
          role={message.kind}
          className={`mt-2 text-sm ${message.kind === "alert" ? "text-destructive" : "text-muted-foreground"}`}
        >
          {message.text}
        </p>
      )}
    </Section>
  );
}
