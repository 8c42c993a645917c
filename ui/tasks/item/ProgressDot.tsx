/** A small pie filled to the fraction of sub-tasks done. */
export function ProgressDot({ fraction }: { fraction: number }) {
  return (
    <span
      aria-hidden="true"
      className="inline-block size-3 rounded-full border border-primary/40"
      style={{
        background: `conic-gradient(var(--primary) ${Math.round(fraction * 360)}deg, transparent 0deg)`,
      }}
    />
  );
}
