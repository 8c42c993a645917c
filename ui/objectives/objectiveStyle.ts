import type { CSSProperties } from "react";
import type { ObjectiveTypeInfo } from "./objectiveRules";
import "./objectives.css";

/** Inline variables for an element with the `objective-pill` class. */
export function pillStyle(info: ObjectiveTypeInfo): CSSProperties {
  const { colours } = info;
  return {
    "--objective-pill-bg": colours.pillBackground,
    "--objective-pill-fg": colours.pillText,
    "--objective-pill-bg-dark": colours.pillBackgroundDark,
    "--objective-pill-fg-dark": colours.pillTextDark,
  } as CSSProperties;
}
