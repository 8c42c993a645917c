import { Globe } from "lucide-react";

type BrandMarkProps = {
  /** Edge of the rounded square, in pixels. */
  size?: number;
};

/** The brand: the globe icon in a rounded primary square, then the product name. */
export function BrandMark({ size = 32 }: BrandMarkProps) {
  return (
    <span className="inline-flex items-center gap-2">
      <span
        aria-hidden="true"
        className="inline-flex items-center justify-center rounded-control bg-primary text-primary-foreground"
        style={{ width: size, height: size }}
      >
        <Globe size={Math.round(size * 0.6)} strokeWidth={2} />
      </span>
      <span className="text-lg font-semibold tracking-tight text-foreground">Vantress</span>
    </span>
  );
}
