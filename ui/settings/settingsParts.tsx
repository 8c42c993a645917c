// The card and row every Settings section is built from.
import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";

export const focusRing = "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring";
export const borderedButton = `inline-flex items-center gap-1.5 rounded-control border border-border px-3 py-1.5 text-sm font-medium text-foreground hover:bg-secondary ${focusRing}`;

export function Section({
  title,
  description,
  children,
}: {
  title: string;
  description: string;
  children: ReactNode;
}) {
  const id = `settings-${title.toLowerCase().replace(/[^a-z]+/g, "-")}`;
  return (
    <section
      aria-labelledby={id}
      className="rounded-card border border-border bg-card p-6 text-card-foreground shadow-card"
    >
      <h2 id={id} className="text-sm font-semibold">
        {title}
      </h2>
      <p className="mt-0.5 text-sm text-muted-foreground">{description}</p>
      <div className="mt-4">{children}</div>
    </section>
  );
}

export function Row({
  icon: Icon,
  title,
  description,
  status,
  children,
}: {
  icon: LucideIcon;
  title: string;
  description: string;
  /** A live line under the description (the sync status). */
  status?: string;
  children?: ReactNode;
}) {
  return (
    <div className="flex items-center gap-4 border-b border-border py-3 first:pt-0 last:border-b-0 last:pb-0">
      <Icon size={18} aria-hidden="true" className="shrink-0 text-primary" />
      <div className="min-w-0 flex-1">
        <p className="text-sm font-medium">{title}</p>
        <p className="text-sm text-muted-foreground">{description}</p>
        {status && (
          <p role="status" className="mt-1 text-xs text-muted-foreground">
            {status}
          </p>
        )}
      </div>
      {children}
    </div>
  );
}
