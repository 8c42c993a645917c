import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

// Small text that only shows in some states (a done card, a typed capture field, a confirmation)
// must read at 4.5:1 in every theme and mode. The palettes are resolved from the stylesheet the way
// the browser resolves them on the root element, so a changed theme variable is checked at once in
// all ten pairs.
const styles = readFileSync(new URL("styles.css", import.meta.url), "utf8");

type Root = { theme: string; dark: boolean };
type Rgb = [number, number, number];

/** Whether one simple root selector of the stylesheet applies to the root element. */
function selects(selector: string, root: Root): boolean {
  if (selector === ":root") return true;
  if (selector === ".dark") return root.dark;
  const named = /^(html\.dark)?\[data-theme="([a-z]+)"\]$/.exec(selector);
  if (!named) return false;
  return named[2] === root.theme && (named[1] === undefined || root.dark);
}

/** The custom properties on the root: each applying rule in stylesheet order (later rules are never less specific). */
function palette(root: Root): Record<string, string> {
  const values: Record<string, string> = {};
  for (const [, selectorList, body] of styles.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const selectors = selectorList
      .replace(/\/\*[\s\S]*?\*\//g, "")
      .split(",")
      .map((part) => part.trim());
    if (!selectors.some((selector) => selects(selector, root))) continue;
    for (const [, name, value] of body.matchAll(/(--[\w-]+):\s*([^;]+);/g)) values[name] = value.trim();
  }
  return values;
}

function rgb(value: string): Rgb {
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(value)?.[1];
  if (!hex) throw new Error(`not a hex colour: ${value}`);
  const full = hex.length === 3 ? [...hex].map((digit) => digit + digit).join("") : hex;
  return [0, 2, 4].map((at) => Number.parseInt(full.slice(at, at + 2), 16)) as Rgb;
}

/** `top` at `alpha` over `bottom`, as the browser composites it. */
function over(top: Rgb, alpha: number, bottom: Rgb): Rgb {
  return top.map((channel, index) => channel * alpha + bottom[index] * (1 - alpha)) as Rgb;
}

function contrast(a: Rgb, b: Rgb): number {
  const luminance = (colour: Rgb) => {
    const [r, g, b] = colour.map((channel) => {
      const c = channel / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

const pairs: Root[] = ["graphite", "tide", "bloom", "nocturne", "voltage"].flatMap((theme) =>
  [false, true].map((dark) => ({ theme, dark })),
);

type Case = { what: string; text: (v: (name: string) => Rgb, darkSurface: boolean) => [Rgb, Rgb] };

const white: Rgb = [255, 255, 255];
const cases: Case[] = [
  {
    what: "a done card's title and greyed quadrant pill",
    text: (v) => [v("--muted-foreground"), v("--card")],
  },
  {
    what: '"Enter to save" in the Inbox capture (the background at 60 % over a card)',
    text: (v) => [v("--muted-foreground"), over(v("--background"), 0.6, v("--card"))],
  },
  {
    what: '"Enter to save" in the New thought field (white, or the card on dark palettes)',
    text: (v, darkSurface) => [v("--muted-foreground"), darkSurface ? v("--card") : white],
  },
  { what: 'the Weekly Chart\'s "Saved"', text: (v) => [v("--success-foreground"), v("--background")] },
  {
    what: '"Yes, replace" (the secondary colour at 40 % over a card)',
    text: (v) => [v("--destructive"), over(v("--secondary"), 0.4, v("--card"))],
  },
  { what: '"Yes, restore" on a card', text: (v) => [v("--destructive"), v("--card")] },
  ...(["do-first", "delegate", "schedule"] as const).map((quadrant) => ({
    what: `the ${quadrant} pill of an open card`,
    text: (v: (name: string) => Rgb) => [v(`--quadrant-${quadrant}-text`), v("--card")] as [Rgb, Rgb],
  })),
];

describe("small text in every theme and mode", () => {
  it.each(pairs)("reads at 4.5:1 in $theme (dark: $dark)", (root) => {
    const values = palette(root);
    const v = (name: string) => rgb(values[name] ?? "");
    const darkSurface = root.dark || root.theme === "nocturne" || root.theme === "voltage";
    const ratios = Object.fromEntries(
      cases.map(({ what, text }) => [what, Number(contrast(...text(v, darkSurface)).toFixed(2))]),
    );
    const failing = Object.entries(ratios).filter(([, ratio]) => ratio < 4.5);
    expect(failing).toEqual([]);
  });

  it("resolves a dark block over its light one", () => {
    expect(palette({ theme: "graphite", dark: false })["--card"]).toBe("#fff");
    expect(palette({ theme: "graphite", dark: true })["--card"]).toBe("#232120");
    // Nocturne's single block wins over the base dark block in both modes.
    expect(palette({ theme: "nocturne", dark: true })["--card"]).toBe("#1b1b22");
  });
});
