import type { ReactNode } from "react";
import { HoverMotion } from "./Reveal";

// The traffic-light dots of a desktop title strip: fixed colours, whatever the theme.
const titleDots = ["#ff5f57", "#febc2e", "#28c840"] as const;

type MiniWindowProps = {
  /** Names the illustration for assistive technology. */
  label: string;
  children: ReactNode;
};

/** A miniature application window: a card with a title strip of three dots above its content. */
export function MiniWindow({ label, children }: MiniWindowProps) {
  return (
    <HoverMotion lift={{ scale: 1.02 }} className="w-full">
      <figure
        aria-label={label}
        className="overflow-hidden rounded-card border border-border bg-card text-card-foreground shadow-card"
      >
        <div
          className="flex items-center gap-1.5 border-b border-border bg-secondary px-4 py-3"
          aria-hidden="true"
        >
          {titleDots.map((colour) => (
            <span key={colour} className="size-2.5 rounded-full" style={{ backgroundColor: colour }} />
          ))}
        </div>
        <div className="p-5">{children}</div>
      </figure>
    </HoverMotion>
  );
}
