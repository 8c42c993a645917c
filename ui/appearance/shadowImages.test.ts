import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

// Task cards draw the theme's small shadow from a pre-blurred image (ui/tasks/taskItem.css). Every
// rule that sets the shadow must name an image that draws that same shadow.
const root = new URL("../../", import.meta.url);
const styles = readFileSync(new URL("ui/appearance/styles.css", root), "utf8");

/** Each rule body setting --tavro-shadow-pop, with that value and the image it names. */
const rules = [...styles.matchAll(/([^{}]+)\{([^{}]*--tavro-shadow-pop:[^{}]*)\}/g)].map(
  ([, selector, body]) => ({
    selector: selector.trim(),
    shadow: /--tavro-shadow-pop:\s*([^;]+);/.exec(body)?.[1].trim(),
    image: /--tavro-shadow-pop-image:\s*url\("([^"]+)"\)/.exec(body)?.[1],
  }),
);

/** The alpha of a #rgba or #rrggbbaa colour, 0 to 1. */
function alphaOf(hex: string): number {
  const digits = hex.slice(1);
  const alpha = digits.length === 4 ? digits[3].repeat(2) : digits.slice(6, 8);
  return Number.parseInt(alpha, 16) / 255;
}

describe("task card shadow images", () => {
  it("are named by every rule that sets the small shadow", () => {
    expect(rules.length).toBeGreaterThan(1);
    for (const rule of rules) expect(rule.image, rule.selector).toMatch(/^\/shadows\/pop-[a-z]+\.svg$/);
  });

  it.each(rules)("$selector: the image draws $shadow", ({ shadow, image }) => {
    const [x, y, blur, colour] = shadow!.split(/\s+/);
    const svg = readFileSync(new URL(`assets${image}`, root), "utf8");
    const shape =
      /<rect x="(\d+)" y="(\d+)"[^>]*fill="#000" fill-opacity="([\d.]+)" filter="url\(#blur\)"/.exec(svg);
    const hole = /<rect x="(\d+)" y="(\d+)"[^>]*rx="14" fill="black"/.exec(svg);
    expect(shape && hole).toBeTruthy();
    // Offset from the card, blur (a CSS blur radius is twice the deviation), colour: black at the alpha.
    expect(Number(shape![1]) - Number(hole![1])).toBe(Number.parseFloat(x));
    expect(Number(shape![2]) - Number(hole![2])).toBe(Number.parseFloat(y));
    expect(Number(/stdDeviation="([\d.]+)"/.exec(svg)?.[1]) * 2).toBe(Number.parseFloat(blur));
    expect(colour).toMatch(/^#0{3}[0-9a-f]$|^#0{6}[0-9a-f]{2}$/);
    expect(Number(shape![3])).toBeCloseTo(alphaOf(colour), 3);
  });
});
