/* global process, URL, console */
// Writes ui/appearance/fonts.css from the installed @fontsource packages: every face of the weights
// the themes use, WOFF2 only (the web views all read it, and the other formats would only grow the
// asset table), then one fallback face a family on the local Arial, scaled so that text keeps its
// place when the real font swaps in.
//
//   node tools/fonts/generate.mjs          # rewrite the file
//   node tools/fonts/generate.mjs --check  # exit 1 when the file differs from what it would write
import { readFileSync, writeFileSync } from "node:fs";
import { format, resolveConfig } from "prettier";

const root = new URL("../../", import.meta.url);
const target = new URL("ui/appearance/fonts.css", root);

const families = [
  { name: "Inter", package: "inter", weights: [100, 200, 300, 400, 500, 600, 700, 800, 900] },
  { name: "Barlow", package: "barlow", weights: [300, 400, 500, 600] },
  { name: "Josefin Sans", package: "josefin-sans", weights: [100, 200, 300, 400, 500, 600, 700] },
  // Plex is drawn at its normal width only; saying so keeps a browser from matching a condensed
  // local copy of the family.
  { name: "IBM Plex Sans", package: "ibm-plex-sans", weights: [300, 400, 500, 600], stretch: "100%" },
];

// Metric overrides of each family against Arial (ascent and descent over the em, divided by the
// size adjustment that matches the average width of Latin text).
const fallbacks = [
  { name: "Inter", ascent: "90.44%", descent: "22.52%", size: "107.12%" },
  { name: "Barlow", ascent: "103.43%", descent: "20.69%", size: "96.68%" },
  { name: "Josefin Sans", ascent: "73.32%", descent: "24.44%", size: "102.29%" },
  { name: "IBM Plex Sans", ascent: "101.32%", descent: "27.18%", size: "101.17%" },
];

/** The @font-face blocks of one weight's stylesheet, each with its WOFF2 source only. */
function faces(family, weight) {
  const css = readFileSync(new URL(`node_modules/@fontsource/${family.package}/${weight}.css`, root), "utf8");
  return [...css.matchAll(/@font-face\s*{([^}]*)}/g)].map(([, body]) => {
    const field = (name) => body.match(new RegExp(`${name}:\\s*([^;]+);`))?.[1].trim();
    const woff2 = field("src").match(/url\(\.\/files\/([^)]+\.woff2)\)/)?.[1];
    if (!woff2) throw new Error(`no WOFF2 source in ${family.package}/${weight}.css`);
    const lines = [
      `font-family: "${family.name}";`,
      `font-style: ${field("font-style")};`,
      `font-display: ${field("font-display")};`,
      `font-weight: ${field("font-weight")};`,
      ...(family.stretch ? [`font-stretch: ${family.stretch};`] : []),
      `src: url("../../node_modules/@fontsource/${family.package}/files/${woff2}") format("woff2");`,
      `unicode-range: ${field("unicode-range").replaceAll(",", ", ")};`,
    ];
    return `@font-face {\n${lines.join("\n")}\n}`;
  });
}

const header = `/* The four embedded families as WOFF2, split into character subsets so a page downloads only
   the ranges it draws. Generated from the installed @fontsource packages by tools/fonts/generate.mjs;
   each embedded family has a fallback face on the local Arial with matched metrics, so text does not
   jump when the font swaps in. */`;

const blocks = [
  ...families.flatMap((family) => family.weights.flatMap((weight) => faces(family, weight))),
  ...fallbacks.map(
    (f) =>
      `@font-face {\nfont-family: "${f.name} Fallback";\nsrc: local("Arial");\nascent-override: ${f.ascent};\n` +
      `descent-override: ${f.descent};\nline-gap-override: 0%;\nsize-adjust: ${f.size};\n}`,
  ),
];
const options = { ...(await resolveConfig(target.pathname)), filepath: target.pathname };
const text = await format(`${header}\n${blocks.join("\n")}\n`, options);

if (process.argv.includes("--check")) {
  if (readFileSync(target, "utf8") !== text) {
    console.error("ui/appearance/fonts.css is not what tools/fonts/generate.mjs writes; run it.");
    process.exit(1);
  }
} else {
  writeFileSync(target, text);
}
