// Per-device appearance preferences: the option tables, how each key is read from local storage,
// and how each value is applied to the root element. Never part of the state document.

export type ThemeOption = {
  name: string;
  label: string;
  /** Preview swatch colours shown in Settings. */
  accent: string;
  bg: string;
  surface: string;
  titleBar: string;
  row1: { box: string; bar: string; pill: string };
  row2: { box: string; bar: string };
};

export type FontOption = {
  name: string;
  label: string;
  cssVar: string;
  description: string;
};

export type TextSizeOption = { index: number; label: string; scale: number };

export const themeOptions: readonly ThemeOption[] = [
  {
    name: "graphite",
    label: "Graphite",
    accent: "#1C1C1E",
    bg: "#F4F3EF",
    surface: "#FFFFFF",
    titleBar: "#1C1C1E",
    row1: { box: "#C9C5BD", bar: "#D8D5CD", pill: "#B8843F" },
    row2: { box: "#1C1C1E", bar: "#E7E4DC" },
  },
  {
    name: "tide",
    label: "Tide",
    accent: "#2D6CDF",
    bg: "#F3F7FB",
    surface: "#FFFFFF",
    titleBar: "#2D6CDF",
    row1: { box: "#C4D2E0", bar: "#D4E0EE", pill: "#2D6CDF" },
    row2: { box: "#2FB87E", bar: "#DFE9F3" },
  },
  {
    name: "bloom",
    label: "Bloom",
    accent: "#EF6B4F",
    bg: "#FBF6F4",
    surface: "#FFFFFF",
    titleBar: "#EF6B4F",
    row1: { box: "#E0CDC6", bar: "#EFD9D2", pill: "#EF6B4F" },
    row2: { box: "#3FB27F", bar: "#F1DDD6" },
  },
  {
    name: "nocturne",
    label: "Nocturne",
    accent: "#9B6BFF",
    bg: "#0C0C10",
    surface: "#1B1B22",
    titleBar: "#9B6BFF",
    row1: { box: "#43424F", bar: "#33333F", pill: "#FF4D8D" },
    row2: { box: "#34E0A1", bar: "#2A2A33" },
  },
  {
    name: "voltage",
    label: "Voltage",
    accent: "#C6F730",
    bg: "#0A0D0A",
    surface: "#181D16",
    titleBar: "#C6F730",
    row1: { box: "#3B4538", bar: "#2C352A", pill: "#2DE2E6" },
    row2: { box: "#5EE08A", bar: "#222A20" },
  },
];

export const fontOptions: readonly FontOption[] = [
  {
    name: "system",
    label: "System (SF Pro)",
    cssVar: "--font-system",
    description: "Apple native — original default",
  },
  {
    name: "helvetica",
    label: "Helvetica Neue",
    cssVar: "--font-helvetica",
    description: "The architecture standard",
  },
  { name: "inter", label: "Inter", cssVar: "--font-inter", description: "Clean & reliable" },
  { name: "barlow", label: "Barlow", cssVar: "--font-barlow", description: "Grotesque with character" },
  {
    name: "josefin",
    label: "Josefin Sans",
    cssVar: "--font-josefin",
    description: "Thin, geometric, blueprint",
  },
  { name: "ibm-plex", label: "IBM Plex Sans", cssVar: "--font-ibm-plex", description: "Technical precision" },
];

export const textSizeOptions: readonly TextSizeOption[] = [
  { index: 0, label: "Smallest", scale: 0.8125 },
  { index: 1, label: "Smaller", scale: 0.9375 },
  { index: 2, label: "Default", scale: 1 },
  { index: 3, label: "Large", scale: 1.0625 },
  { index: 4, label: "Largest", scale: 1.125 },
];

export const DEFAULT_THEME = "graphite";
export const DEFAULT_MODE = "light";
export const DEFAULT_FONT = "inter";
export const DEFAULT_TEXT_SIZE = 2;

const THEME_KEY = "tavro_theme";
const MODE_KEY = "tavro_mode";
const FONT_KEY = "tavro_font";
const TEXT_SIZE_KEY = "tavro_text_size";

// Storage can be missing or refuse access (private modes, sandboxed frames); appearance then
// falls back to its defaults rather than breaking the page.
function readKey(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function writeKey(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // The choice still applies to this page; it just does not survive a restart.
  }
}

function rootElement(): HTMLElement | undefined {
  return typeof document === "undefined" ? undefined : document.documentElement;
}

export function loadTheme(): string {
  return readKey(THEME_KEY) ?? DEFAULT_THEME;
}

export function applyTheme(name: string): void {
  rootElement()?.setAttribute("data-theme", name);
}

export function saveTheme(name: string): void {
  writeKey(THEME_KEY, name);
  applyTheme(name);
}

export function loadMode(): string {
  return readKey(MODE_KEY) ?? DEFAULT_MODE;
}

export function applyMode(mode: string): void {
  rootElement()?.classList.toggle("dark", mode === "dark");
}

export function saveMode(mode: string): void {
  writeKey(MODE_KEY, mode);
  applyMode(mode);
}

export function loadFont(): string {
  return readKey(FONT_KEY) ?? DEFAULT_FONT;
}

export function applyFont(name: string): void {
  const option = fontOptions.find((font) => font.name === name);
  if (!option) return;
  rootElement()?.style.setProperty("--font-sans", `var(${option.cssVar})`);
}

export function saveFont(name: string): void {
  writeKey(FONT_KEY, name);
  applyFont(name);
}

/** Reads a stored text size: leading base-10 digits, and anything outside 0..4 or unreadable gives 2. */
export function parseTextSize(stored: string | null): number {
  if (stored === null) return DEFAULT_TEXT_SIZE;
  const value = Number.parseInt(stored, 10);
  return Number.isInteger(value) && value >= 0 && value < textSizeOptions.length ? value : DEFAULT_TEXT_SIZE;
}

export function loadTextSize(): number {
  return parseTextSize(readKey(TEXT_SIZE_KEY));
}

export function applyTextSize(index: number): void {
  const option = textSizeOptions[index];
  if (!option) return;
  const root = rootElement();
  if (root) root.style.fontSize = `${100 * option.scale}%`;
}

export function saveTextSize(index: number): void {
  writeKey(TEXT_SIZE_KEY, String(index));
  applyTextSize(index);
}
