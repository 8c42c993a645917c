import { AnimatePresence, motion } from "motion/react";
import { useEffect } from "react";
import type { SaveOutcome } from "../common/saveOutcome";
import type { NewTask, Objective } from "../../core/types";
import { keepTabInside } from "../common/dialogFocus";
import { TaskEditor } from "../tasks/TaskEditor";

export type QuickCaptureProps = {
  open: boolean;
  onClose: () => void;
  gtdEnabled?: boolean;
  objectives: Objective[];
  onSave: (task: NewTask) => SaveOutcome;
};

const PANEL_EASE = [0.16, 1, 0.3, 1] as const;

/** The task editor over a dimmed backdrop, for adding a task from any view. */
export function QuickCapture({ open, onClose, gtdEnabled = true, objectives, onSave }: QuickCaptureProps) {
  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [open, onClose]);

  return (
    <AnimatePresence>
      {open && (
        <motion.div
          key="backdrop"
          data-testid="quick-capture-backdrop"
          aria-hidden="true"
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: 0.15 }}
          onClick={onClose}
          className="fixed inset-0 z-40 bg-background/60 backdrop-blur-sm"
        />
      )}
      {open && (
        // The panel's top is at a fifth of the window's height; a window too short for that moves
        // it up (the spacer shrinks), and one too short for the panel itself scrolls it.
        <div
          key="panel"
          className="pointer-events-none fixed inset-0 z-50 flex flex-col items-center overflow-y-auto px-4 py-4"
        >
          <div aria-hidden="true" className="min-h-0 shrink basis-[calc(20vh-1rem)]" />
          <motion.div
            role="dialog"
            aria-modal="true"
            aria-label="Quick capture"
            initial={{ opacity: 0, y: -16, scale: 0.97 }}
            animate={{ opacity: 1, y: 0, scale: 1 }}
            exit={{ opacity: 0, y: -8, scale: 0.97 }}
            transition={{ duration: 0.2, ease: PANEL_EASE }}
            onKeyDown={keepTabInside}
            className="pointer-events-auto w-full max-w-lg shrink-0"
          >
            <TaskEditor
              objectives={objectives}
              defaultTimeframe="inbox"
              saveLabel="Capture →"
              gtdEnabled={gtdEnabled}
              onSave={onSave}
              onClose={onClose}
            />
            <p className="mt-2 text-center text-xs text-muted-foreground">Esc to dismiss · Enter to save</p>
          </motion.div>
        </div>
      )}
    </AnimatePresence>
  );
}
