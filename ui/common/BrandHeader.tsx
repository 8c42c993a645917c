import { Globe } from "lucide-react";

/** The brand header of the first-run screens: globe mark, product name and tagline. */
export function BrandHeader() {
  return (
    <header className="flex flex-col items-center gap-2">
      <div className="flex items-center gap-2.5">
        <span
          aria-hidden="true"
          className="inline-flex size-10 items-center justify-center rounded-control bg-primary text-primary-foreground"
        >
          <Globe size={22} strokeWidth={2} />
        </span>
        <span className="text-2xl font-bold tracking-tight text-foreground">Vantress</span>
      </div>
      <p className="text-sm text-muted-foreground">Your life, in focus.</p>
    </header>
  );
}
