import { Bell, X } from "lucide-react";
import type { Notice, NoticeAction } from "./notifications";

export type ReminderNoticesProps = {
  notices: Notice[];
  onAction: (action: NoticeAction, taskId: string) => void;
  onDismiss: (tag: string) => void;
};

const actionButton =
  "rounded-control px-2 py-1 text-xs font-semibold hover:bg-secondary focus-visible:outline-2 focus-visible:outline-ring";

/** Reminders shown in the page where no notification could be: with the same choices. */
export function ReminderNotices({ notices, onAction, onDismiss }: ReminderNoticesProps) {
  return (
    <div
      role="region"
      aria-label="Reminders"
      className="pointer-events-none fixed right-4 bottom-20 z-[46] flex w-80 max-w-[calc(100vw-2rem)] flex-col gap-2"
    >
      {notices.map((notice) => {
        const act = (action: NoticeAction) => {
          onDismiss(notice.tag);
          onAction(action, notice.taskId ?? "");
        };
        return (
          <div
            key={notice.tag}
            role="alert"
            aria-label={notice.title}
            className="pointer-events-auto rounded-card border border-border bg-card p-3 text-sm text-card-foreground shadow-pop"
          >
            <div className="flex items-start gap-2">
              <Bell aria-hidden="true" className="mt-0.5 size-4 shrink-0 text-primary" />
              <div className="min-w-0 flex-1">
                <p className="font-medium break-words">{notice.title}</p>
                {notice.body && (
                  <p className="text-xs whitespace-pre-line text-muted-foreground">{notice.body}</p>
                )}
              </div>
              <button
                type="button"
                aria-label={`Dismiss ${notice.title}`}
                onClick={() => onDismiss(notice.tag)}
                className="rounded-control p-0.5 text-muted-foreground hover:text-foreground focus-visible:outline-2 focus-visible:outline-ring"
              >
                <X aria-hidden="true" className="size-4" />
              </button>
            </div>
            {notice.taskId && (
              <div className="mt-2 flex justify-end gap-1">
                <button type="button" className={actionButton} onClick={() => act("open")}>
                  Open
                </button>
                <button type="button" className={actionButton} onClick={() => act("done")}>
                  Done
                </button>
                <button type="button" className={actionButton} onClick={() => act("snooze")}>
                  In 10 minutes
                </button>
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}
