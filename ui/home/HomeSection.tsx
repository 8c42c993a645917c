import { ChevronDown, ChevronRight } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useId, useState, type ReactNode } from "react";
import { ProgressRing } from "./ProgressRing";

export type HomeSectionProps = {
  title: string;
  icon: ReactNode;
  count?: number;
  progress?: { done: number; total: number };
  defaultOpen?: boolean;
  accent?: "destructive";
  children?: ReactNode;
};

export const SECTION_EASE: [number, number, number, number] = [0.16, 1, 0.3, 1];
/**
 * Height animation of a card's content. The content clips only while it moves, so menus inside an
 * open card can reach past its edge.
 */
export const collapseMotion = {
  initial: { height: 0, opacity: 0, overflow: "hidden" },
  animate: { height: "auto", opacity: 1, transitionEnd: { overflow: "visible" } },
  exit: { height: 0, opacity: 0, overflow: "hidden" },
  transition: { duration: 0.25, ease: SECTION_EASE },
} as const;

const SECTION_SHADOW = "0 2px 4px rgba(20,30,60,.06), 0 22px 50px rgba(30,45,90,.16)";

/** A card of Home with a header button that opens and closes its content. */
export function HomeSection({
  title,
  icon,
  count,
  progress,
  defaultOpen = true,
  accent,
  children,
}: HomeSectionProps) {
  const [open, setOpen] = useState(defaultOpen);
  const contentId = useId();
  const destructive = accent === "destructive";
  return (
    <section
      aria-label={title}
      className={`rounded-card border bg-card text-card-foreground ${destructive ? "border-destructive" : "border-border"}`}
      style={{ boxShadow: SECTION_SHADOW }}
    >
      <h2>
        <button
          type="button"
          aria-expanded={open}
          aria-controls={open ? contentId : undefined}
          onClick={() => setOpen((value) => !value)}
          className="flex w-full items-center gap-2.5 rounded-card px-5 py-4 text-left focus-visible:outline-2 focus-visible:outline-ring"
        >
          <span
            aria-hidden="true"
            className={`flex size-7 shrink-0 items-center justify-center rounded-md ${
              destructive ? "bg-destructive/10 text-destructive" : "bg-primary/10 text-primary"
            }`}
          >
            {icon}
          </span>
          <span className={`text-[0.9375rem] font-semibold ${destructive ? "text-destructive" : ""}`}>
            {title}
          </span>
          {count !== undefined && (
            <span className="rounded-full bg-muted px-2 py-0.5 text-[0.6875rem] font-medium text-muted-foreground tabular-nums">
              {count}
            </span>
          )}
          {progress && progress.total > 0 && <ProgressRing done={progress.done} total={progress.total} />}
          <span aria-hidden="true" className="ml-auto text-muted-foreground">
            {open ? <ChevronDown className="size-4" /> : <ChevronRight className="size-4" />}
          </span>
        </button>
      </h2>
      <AnimatePresence initial={false}>
        {open && (
          <motion.div key="content" id={contentId} {...collapseMotion}>
            <div className="flex flex-col gap-2 px-5 pb-5">{children}</div>
          </motion.div>
        )}
      </AnimatePresence>
    </section>
  );
}
