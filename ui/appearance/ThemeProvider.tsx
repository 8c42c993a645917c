import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import {
  DEFAULT_FONT,
  DEFAULT_MODE,
  DEFAULT_TEXT_SIZE,
  DEFAULT_THEME,
  applyFont,
  applyMode,
  applyTextSize,
  applyTheme,
  loadFont,
  loadMode,
  loadTextSize,
  loadTheme,
  saveFont,
  saveMode,
  saveTextSize,
  saveTheme,
} from "./appearance";

export type AppearanceSettings = {
  theme: string;
  setTheme: (name: string) => void;
  mode: string;
  setMode: (mode: string) => void;
  font: string;
  setFont: (name: string) => void;
  textSize: number;
  setTextSize: (index: number) => void;
};

const ignore = () => {};

const outsideProvider: AppearanceSettings = {
  theme: DEFAULT_THEME,
  setTheme: ignore,
  mode: DEFAULT_MODE,
  setMode: ignore,
  font: DEFAULT_FONT,
  setFont: ignore,
  textSize: DEFAULT_TEXT_SIZE,
  setTextSize: ignore,
};

type Values = { theme: string; mode: string; font: string; textSize: number };
const defaults: Values = {
  theme: DEFAULT_THEME,
  mode: DEFAULT_MODE,
  font: DEFAULT_FONT,
  textSize: DEFAULT_TEXT_SIZE,
};

const AppearanceContext = createContext<AppearanceSettings>(outsideProvider);

/** The current appearance and its setters; the defaults with inert setters outside a provider. */
export function useAppearance(): AppearanceSettings {
  return useContext(AppearanceContext);
}

/**
 * Reads the four appearance keys once after the first render, applies them to the root element and
 * offers them with setters that store and apply a new value at once. Nothing is written at start-up.
 */
export function ThemeProvider({ children }: { children?: ReactNode }) {
  const [values, setValues] = useState<Values>(defaults);
  const { theme, mode, font, textSize } = values;

  // Read after the first render, not during it: the first render must match the page as delivered
  // (graphite, light, no font), and storage belongs to the browser, not to rendering.
  useEffect(() => {
    const stored: Values = {
      theme: loadTheme(),
      mode: loadMode(),
      font: loadFont(),
      textSize: loadTextSize(),
    };
    // eslint-disable-next-line react-hooks/set-state-in-effect -- a one-time read of outside storage
    setValues(stored);
    applyTheme(stored.theme);
    applyMode(stored.mode);
    applyFont(stored.font);
    applyTextSize(stored.textSize);
  }, []);

  const value = useMemo<AppearanceSettings>(
    () => ({
      theme,
      mode,
      font,
      textSize,
      setTheme: (name) => {
        setValues((v) => ({ ...v, theme: name }));
        saveTheme(name);
      },
      setMode: (next) => {
        setValues((v) => ({ ...v, mode: next }));
        saveMode(next);
      },
      setFont: (name) => {
        setValues((v) => ({ ...v, font: name }));
        saveFont(name);
      },
      setTextSize: (index) => {
        setValues((v) => ({ ...v, textSize: index }));
        saveTextSize(index);
      },
    }),
    [theme, mode, font, textSize],
  );

  return <AppearanceContext.Provider value={value}>{children}</AppearanceContext.Provider>;
}
