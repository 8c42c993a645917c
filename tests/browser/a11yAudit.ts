import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { Page } from "playwright-core";

const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

export type Finding = { rule: string; impact: string; nodes: string[] };

/**
 * Runs axe-core over the page as it is now (WCAG 2.1 A and AA, plus the check that a control's
 * name holds its visible label) and returns its findings of every impact level, together with the
 * placeholders of empty fields that fall below 3:1 (axe does not look at placeholder text).
 */
export async function audit(page: Page): Promise<Finding[]> {
  // Colours are read once the transitions started by the last click have ended (under reduced
  // motion every change is a transition of a hundredth of a millisecond, ended at the next frame).
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => Number.isFinite(Number(animation.effect?.getComputedTiming().endTime)))
        .map((animation) => animation.finished.catch(() => undefined)),
    ),
  );
  const findings = [...(await axeFindings(page)), ...(await faintPlaceholders(page))];
  return findings.filter((finding) => finding.nodes.length > 0);
}

/** Empty, visible text fields whose placeholder has less than 3:1 against the field's background. */
async function faintPlaceholders(page: Page): Promise<Finding[]> {
  const nodes = await page.evaluate(() => {
    // Any CSS colour (oklab, color-mix results, names) to straight sRGB bytes and alpha.
    const context = document.createElement("canvas").getContext("2d", { willReadFrequently: true })!;
    const rgba = (colour: string): [number, number, number, number] => {
      context.clearRect(0, 0, 1, 1);
      context.fillStyle = "#000";
      context.fillStyle = colour;
      context.fillRect(0, 0, 1, 1);
      const [r, g, b, a] = context.getImageData(0, 0, 1, 1).data;
      return [r, g, b, a / 255];
    };
    const over = (top: number[], bottom: number[]) =>
      [0, 1, 2].map((i) => top[i] * top[3] + bottom[i] * (1 - top[3]));
    const luminance = (rgb: number[]) => {
      const [r, g, b] = rgb.map((v) => {
        const c = v / 255;
        return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const backgroundOf = (element: Element) => {
      const layers: [number, number, number, number][] = [];
      for (let at: Element | null = element; at; at = at.parentElement) {
        const layer = rgba(getComputedStyle(at).backgroundColor);
        if (layer[3] > 0) layers.push(layer);
        if (layer[3] >= 1) break;
      }
      return layers.reduceRight<number[]>((below, layer) => over(layer, below), [255, 255, 255]);
    };
    const found: string[] = [];
    for (const field of document.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>(
      "input[placeholder], textarea[placeholder]",
    )) {
      if (!field.placeholder || field.value || field.getClientRects().length === 0) continue;
      if (field.closest("[inert], [aria-hidden='true']")) continue;
      const background = backgroundOf(field);
      const text = over(rgba(getComputedStyle(field, "::placeholder").color), background);
      const [light, dark] = [luminance(text), luminance(background)].sort((a, b) => b - a);
      const ratio = (light + 0.05) / (dark + 0.05);
      if (ratio < 3)
        found.push(
          `${field.getAttribute("aria-label") ?? field.placeholder}: placeholder contrast ${ratio.toFixed(2)} ` +
            `(placeholder rgb(${text.map(Math.round).join(", ")}), background rgb(${background.map(Math.round).join(", ")}))`,
        );
    }
    return found;
  });
  return [{ rule: "placeholder-contrast", impact: "serious", nodes }];
}

async function axeFindings(page: Page): Promise<Finding[]> {
  // Evaluated rather than added as a script tag: the planner's content policy refuses inline scripts.
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(readFileSync(axePath, "utf8"));
  return page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (...args: unknown[]) => Promise<AxeResult> } }).axe;
    type AxeResult = {
      violations: {
        id: string;
        impact: string | null;
        nodes: { target: unknown[]; failureSummary?: string }[];
      }[];
    };
    const result = await axe.run(document, {
      runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] },
      rules: { "label-content-name-mismatch": { enabled: true } },
      resultTypes: ["violations"],
    });
    return result.violations.map((violation) => ({
      rule: violation.id,
      impact: violation.impact ?? "",
      nodes: violation.nodes.map(
        (node) => `${node.target.join(" ")}: ${(node.failureSummary ?? "").replace(/\s+/g, " ")}`,
      ),
    }));
  });
}
