import { useEffect, useRef, useState } from "react";
import { AnimatePresence, motion } from "motion/react";
import { ChevronLeft, ChevronRight, X } from "lucide-react";
import { wrapTabWithin } from "../common/dialogFocus";
import { tutorialSteps } from "./tutorialSteps";

export type TutorialOverlayProps = {
  onDone: () => void;
};

const EASE = [0.16, 1, 0.3, 1] as const;
const SLIDE = 32;
const slide = {
  enter: (direction: number) => ({ opacity: 0, x: SLIDE * direction }),
  center: { opacity: 1, x: 0 },
  exit: (direction: number) => ({ opacity: 0, x: -SLIDE * direction }),
};

/** The eight-step walkthrough laid over the whole window while the tutorial is unseen. */
export function TutorialOverlay({ onDone }: TutorialOverlayProps) {
  const [position, setPosition] = useState({ step: 0, direction: 1 });
  const { step, direction } = position;
  const current = tutorialSteps[step];
  const last = step === tutorialSteps.length - 1;
  const Icon = current.icon;
  const dialogRef = useRef<HTMLDivElement>(null);
  const onDoneRef = useRef(onDone);
  useEffect(() => {
    onDoneRef.current = onDone;
  });

  useEffect(() => {
    dialogRef.current?.focus();
  }, []);

  // Keep Tab inside the card: the page behind is dimmed and not meant to be used until the
  // tutorial is closed. Focus that fell out (a control that became disabled) comes back too.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      // Escape closes the dialog the same way as its close button.
      if (event.key === "Escape") {
        event.preventDefault();
        onDoneRef.current();
        return;
      }
      if (dialogRef.current) wrapTabWithin(dialogRef.current, event);
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, []);

  const goTo = (target: number) => setPosition({ step: target, direction: target > step ? 1 : -1 });

  return (
    <motion.div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/40 p-4 backdrop-blur-sm"
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      exit={{ opacity: 0 }}
      transition={{ duration: 0.25, ease: EASE }}
    >
      <motion.div
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby="tutorial-title"
        aria-describedby="tutorial-body"
        tabIndex={-1}
        className="relative w-full max-w-[28rem] rounded-card bg-card p-7 text-card-foreground outline-none"
        style={{ boxShadow: "0 2px 4px rgba(20,30,60,.06), 0 30px 60px rgba(30,45,90,.28)" }}
        initial={{ opacity: 0, scale: 0.96, y: 12 }}
        animate={{ opacity: 1, scale: 1, y: 0 }}
        exit={{ opacity: 0, scale: 0.96, y: 12 }}
        transition={{ duration: 0.25, ease: EASE }}
      >
        <button
          type="button"
          onClick={onDone}
          aria-label="Close tutorial"
          className="absolute right-4 top-4 rounded-md p-1 text-muted-foreground hover:bg-accent hover:text-foreground focus-visible:outline-2 focus-visible:outline-ring"
        >
          <X size={16} aria-hidden="true" />
        </button>

        <div className="relative min-h-[180px] overflow-hidden">
          <AnimatePresence mode="wait" initial={false} custom={direction}>
            <motion.div
              key={step}
              custom={direction}
              variants={slide}
              initial="enter"
              animate="center"
              exit="exit"
              transition={{ duration: 0.22, ease: EASE }}
              data-slide-from={direction > 0 ? "right" : "left"}
              data-testid="tutorial-step"
            >
              <div className="flex size-14 items-center justify-center rounded-2xl bg-primary/10 text-primary">
                <Icon size={32} aria-hidden="true" />
              </div>
              {current.caption && (
                <p className="mt-5 text-xs font-semibold uppercase tracking-widest text-primary">
                  {current.caption}
                </p>
              )}
              <h2
                id="tutorial-title"
                className={`${current.caption ? "mt-1" : "mt-5"} text-xl font-bold tracking-tight`}
              >
                {current.title}
              </h2>
              <p id="tutorial-body" className="mt-2 text-sm leading-relaxed text-muted-foreground">
                {current.body}
              </p>
            </motion.div>
          </AnimatePresence>
        </div>

        <div className="mt-6 flex justify-center gap-1.5" role="group" aria-label="Tutorial steps">
          {tutorialSteps.map((item, index) => (
            <button
              key={index}
              type="button"
              onClick={() => goTo(index)}
              aria-label={`Step ${index + 1}: ${item.title}`}
              aria-current={index === step ? "step" : undefined}
              className={`h-1.5 rounded-full transition-all focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring ${
                index === step ? "w-5 bg-primary" : "w-1.5 bg-border"
              }`}
            />
          ))}
        </div>

        <div className="mt-6 flex items-center justify-between">
          <button
            type="button"
            onClick={() => goTo(step - 1)}
            disabled={step === 0}
            className={`inline-flex items-center gap-1 rounded-control px-3 py-2 text-sm font-medium text-muted-foreground hover:text-foreground focus-visible:outline-2 focus-visible:outline-ring ${
              step === 0 ? "invisible" : ""
            }`}
          >
            <ChevronLeft size={16} aria-hidden="true" />
            Back
          </button>
          {last ? (
            <button
              type="button"
              onClick={onDone}
              className="rounded-control bg-primary px-4 py-2 text-sm font-semibold text-primary-foreground focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
            >
              Get started
            </button>
          ) : (
            <button
              type="button"
              onClick={() => goTo(step + 1)}
              className="inline-flex items-center gap-1 rounded-control bg-primary px-4 py-2 text-sm font-semibold text-primary-foreground focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
            >
              Next
              <ChevronRight size={16} aria-hidden="true" />
            </button>
          )}
        </div>
      </motion.div>
    </motion.div>
  );
}
