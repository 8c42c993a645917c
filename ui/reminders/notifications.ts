// Where a reminder is shown: a desktop notification through the shell in the window; a browser
// notification once the user has turned them on in Settings and the browser allows them; the
// planner's own notice otherwise (see ReminderNotices).
import { invokeHost } from "../common/hostBridge";

export type Notice = {
  /** A later notice with the same tag replaces an earlier one. */
  tag: string;
  title: string;
  body: string;
  /** The task a reminder is about; absent for a summary. */
  taskId?: string;
};

export type NoticeAction = "open" | "done" | "snooze";

/** What the user did with a notice shown outside the page; the page's listener acts on it. */
export type NoticeActionEvent = { action: NoticeAction; taskId: string };

/** The event the shell (and a clicked browser notification) sends to the page. */
export const NOTICE_ACTION_EVENT = "vantress:notification";

const BROWSER_SETTING_KEY = "vantress_browser_notifications";

/** Whether the page runs in the desktop shell (its bridge object is there). */
export function inDesktopShell(): boolean {
  return typeof (globalThis as { __VANTRESS__?: unknown }).__VANTRESS__ === "object";
}

/** Whether this browser has the Notification API at all. */
export function browserNotificationsSupported(): boolean {
  return typeof globalThis.Notification === "function";
}

/** The browser's answer so far: "granted", "denied" or "default" (not asked yet). */
export function browserPermission(): NotificationPermission | "unsupported" {
  return browserNotificationsSupported() ? Notification.permission : "unsupported";
}

/** The Settings switch, kept on this device only: the permission it needs is this browser's. */
export function browserNotificationsOn(): boolean {
  try {
    return globalThis.localStorage?.getItem(BROWSER_SETTING_KEY) === "on";
  } catch {
    return false;
  }
}

/**
 * Turns browser notifications on (asking the browser for permission first) or off. Resolves to
 * whether they are on afterwards: asking can be refused.
 */
export async function setBrowserNotifications(on: boolean): Promise<boolean> {
  if (on) {
    if (!browserNotificationsSupported()) return false;
    const permission =
      Notification.permission === "default"
        ? await Notification.requestPermission()
        : Notification.permission;
    if (permission !== "granted") return false;
  }
  try {
    if (on) localStorage.setItem(BROWSER_SETTING_KEY, "on");
    else localStorage.removeItem(BROWSER_SETTING_KEY);
  } catch {
    return false;
  }
  return on;
}

function sendAction(detail: NoticeActionEvent): void {
  window.dispatchEvent(new CustomEvent<NoticeActionEvent>(NOTICE_ACTION_EVENT, { detail }));
}

/**
 * Shows a notice outside the page where it can be. Resolves to false when it could not be
 * shown there (no notification service, notifications off or blocked), so the page shows it.
 */
export async function showOutsidePage(notice: Notice): Promise<boolean> {
  if (inDesktopShell()) {
    try {
      const args: Record<string, string> = { tag: notice.tag, title: notice.title, body: notice.body };
      if (notice.taskId) args.taskId = notice.taskId;
      await invokeHost("notify", args);
      return true;
    } catch {
      return false;
    }
  }
  if (!browserNotificationsOn() || browserPermission() !== "granted") return false;
  try {
    const shown = new Notification(notice.title, { body: notice.body, tag: notice.tag });
    shown.onclick = () => {
      window.focus();
      shown.close();
      sendAction({ action: "open", taskId: notice.taskId ?? "" });
    };
    return true;
  } catch {
    // Some browsers allow notifications only from a service worker.
    return false;
  }
}

/** Reads a notice action event; undefined for anything else of that name. */
export function readNoticeAction(event: Event): NoticeActionEvent | undefined {
  const detail = (event as CustomEvent<unknown>).detail as Record<string, unknown> | null | undefined;
  if (!detail || typeof detail !== "object") return undefined;
  const { action, taskId } = detail;
  if ((action !== "open" && action !== "done" && action !== "snooze") || typeof taskId !== "string")
    return undefined;
  return { action, taskId };
}
