import { BrandMark } from "./BrandMark";

type ErrorScreenProps = {
  /** Renders the part that failed again. */
  onRetry: () => void;
  /** "view": drawn inside the planner's frame in place of one view, not as a whole page. */
  placement?: "page" | "view";
  /** When given, a button that saves a copy of the user's data comes first. */
  onKeepData?: () => void;
};

/** Shown in place of a page (or part of one) whose rendering failed. */
export function ErrorScreen({ onRetry, placement = "page", onKeepData }: ErrorScreenProps) {
  const Root = placement === "page" ? "main" : "section";
  return (
    <Root
      aria-label={placement === "page" ? undefined : "Error"}
      className={`flex ${placement === "page" ? "min-h-screen" : "h-full min-h-[24rem]"} flex-col items-center justify-center gap-6 bg-background px-6 text-center text-foreground`}
    >
      <BrandMark />
      <div role="alert" className="flex max-w-md flex-col gap-2">
        <h1 className="text-2xl font-semibold tracking-tight">Something went wrong</h1>
        <p className="text-muted-foreground">
          Give it another try — if it keeps happening, reloading the page usually helps.
        </p>
      </div>
      {onKeepData && (
        <button
          type="button"
          onClick={onKeepData}
          className="rounded-control border border-border px-5 py-2.5 font-medium text-foreground transition-colors hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2"
        >
          Download your data
        </button>
      )}
      <button
        type="button"
        onClick={onRetry}
        className="rounded-control bg-primary px-5 py-2.5 font-medium text-primary-foreground shadow-card transition-opacity hover:opacity-90 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2"
      >
        Try again
      </button>
    </Root>
  );
}
